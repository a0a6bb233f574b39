/** The server browser view: toolbar, banners, the paged table and its footer. */
import { useEffect, useRef } from "preact/hooks";

import { formatAgeSince, formatCount, titleCaseId } from "../lib/format";
import type { ServerPlatform, ServerSort } from "../lib/types";
import { filterBannerText, filtersActive, minPlayersFromInput, nextChipValue, rateLimitText } from "../models/browseRules";
import { columnWord, effectiveSort, pageOnlySort } from "../models/sort";
import { EmptyState, LoadingBar } from "./Common";
import { Picker, type PickerOption } from "./Picker";
import { focusServerList, ServerTable } from "./ServerTable";
import { announce } from "./Announcer";
import { useApp } from "./AppContext";
import { t, type MessageId } from "../i18n/i18n";
import { errorText } from "../lib/errorText";
import { countRender } from "../lib/renderCount";
import { Clocked } from "./Clocked";

// Lists of choices, in the page's language when they are drawn.
const SORTS = (): PickerOption<ServerSort | "ping">[] => [
  { value: "players", label: t("sortOrder.players") },
  { value: "ping", label: t("sortOrder.ping") },
  { value: "name", label: t("sortOrder.name") },
  { value: "newest", label: t("sortOrder.newest") },
  { value: "lastSeen", label: t("sortOrder.lastSeen") },
];
const PLATFORMS = (): PickerOption<ServerPlatform | "">[] => [
  { value: "", label: t("platform.any") },
  { value: "pc", label: t("platform.pc") },
  { value: "xbox", label: t("platform.xbox") },
  { value: "psn", label: t("platform.psn") },
];

type TriKey = "official" | "hasMods" | "battleye" | "locked";
const CHIPS = (): { key: TriKey; label: string; tips: [string, string, string] }[] => [
  { key: "official", label: t("chip.official"), tips: [t("chip.any"), t("chip.official.on"), t("chip.official.off")] },
  { key: "hasMods", label: t("chip.modded"), tips: [t("chip.any"), t("chip.modded.on"), t("chip.modded.off")] },
  { key: "battleye", label: t("chip.battleye"), tips: [t("chip.any"), t("chip.battleye.on"), t("chip.battleye.off")] },
  { key: "locked", label: t("chip.password"), tips: [t("chip.any"), t("chip.password.on"), t("chip.password.off")] },
];

// A Map, so that a kind such as "constructor" is not found on a prototype.
const ERROR_TITLES = new Map<string, MessageId>([
  ["offline", "errorTitle.offline"],
  ["timeout", "errorTitle.timeout"],
  ["rate_limited", "errorTitle.rate_limited"],
  ["decode", "errorTitle.decode"],
]);

function Toolbar({ search, enterList }: { search: { current: HTMLInputElement | null }; enterList(): void }) {
  const { browse, status } = useApp();
  const q = browse.query.value;
  const sortValue = browse.columnSort.value?.key === "ping" ? "ping" : q.sort;
  return (
    <div class="toolbar">
      <label class="search">
        <input
          ref={search}
          type="search"
          placeholder={t("search.placeholder")}
          aria-label={t("search.label")}
          spellcheck={false}
          autocomplete="off"
          value={browse.searchText.value}
          onInput={(e) => browse.typeSearch((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            // Down goes into the results; Enter searches at once and goes there too.
            if (e.key === "ArrowDown" || e.key === "Enter") {
              e.preventDefault();
              if (e.key === "Enter") void browse.submitSearch();
              enterList();
              return;
            }
            if (e.key !== "Escape") return;
            const input = e.currentTarget as HTMLInputElement;
            if (input.value !== "") browse.typeSearch("");
            // The keyboard goes on to the results (choosing nothing), never to nowhere.
            if (browse.sortedPageRows.value.length > 0) focusServerList();
          }}
        />
        <kbd class="key-hint">{t("search.keyHint")}</kbd>
      </label>
      <Picker label={t("sortOrder.label")} value={sortValue} options={SORTS()} onChoose={(value) => void browse.chooseSort(value)} />
      <Picker
        label={t("region.label")}
        value={q.region ?? ""}
        options={[{ value: "", label: t("region.all") }, ...status.pingSites.value.map((site) => ({ value: site.id, label: site.label || titleCaseId(site.id), data: true }))]}
        onChoose={(value) => void browse.updateQuery({ region: value === "" ? null : value })}
      />
      <Picker label={t("platform.label")} value={q.platform ?? ""} options={PLATFORMS()} onChoose={(value) => void browse.updateQuery({ platform: value === "" ? null : value })} />
      {CHIPS().map((chip) => {
        const value = q[chip.key];
        const index = value === null ? 0 : value ? 1 : 2;
        const look = ["unset", "on", "off"][index];
        return (
          <button
            key={chip.key}
            type="button"
            class={`chip chip-${look}`}
            // Three states are more than pressed or not: the name says which one is in force, and a
            // change of it is said at once (a name changed on a focused button is not).
            aria-label={`${chip.label}: ${chip.tips[index]}`}
            data-state={look}
            onClick={() => {
              const next = nextChipValue(value);
              announce(`${chip.label}: ${chip.tips[next === null ? 0 : next ? 1 : 2]}`);
              void browse.updateQuery({ [chip.key]: next });
            }}
          >
            {chip.label}
          </button>
        );
      })}
      <button
        type="button"
        class={`chip ${q.includeOffline ? "chip-on" : "chip-unset"}`}
        title={t("chip.offline.title")}
        aria-pressed={q.includeOffline}
        onClick={() => void browse.updateQuery({ includeOffline: !q.includeOffline })}
      >
        {t("chip.offline")}
      </button>
      <label class="min-players">
        <span class="small-label">{t("minPlayers.short")}</span>
        <input
          type="number"
          aria-label={t("minPlayers.label")}
          title={t("minPlayers.title")}
          min={0}
          max={256}
          step={1}
          value={q.minPlayers}
          onInput={(e) => void browse.updateQuery({ minPlayers: minPlayersFromInput((e.currentTarget as HTMLInputElement).value) })}
        />
      </label>
      <span class="spacer" />
      {filtersActive(q) && (
        <button type="button" class="link" onClick={() => void browse.clearFilters()}>
          {t("filters.clear")}
        </button>
      )}
    </div>
  );
}

function Footer() {
  const { browse } = useApp();
  const q = browse.query.value;
  const rows = browse.pageRows.value.length;
  const sort = effectiveSort(browse.columnSort.value, q.sort);
  const pages = browse.totalPages.value;
  // The page whose rows are shown: a page change that failed did not happen.
  const shown = browse.shownPage.value;
  return (
    <div class="footer">
      <div>
        {browse.totalServers.value > 0
          ? t("footer.shownOfMatched", { rows, matched: browse.totalServers.value })
          : t("footer.shown", { rows })}
        {pageOnlySort(browse.columnSort.value, q.sort) && sort && <span class="faint"> · {t("footer.sortedWithinPage", { column: columnWord(sort.key) })}</span>}
      </div>
      {pages > 1 && (
        <span class="pager">
          <button
            type="button"
            aria-label={t("pager.previous")}
            disabled={shown <= 1 || browse.listLoading.value}
            onClick={() => void browse.updateQuery({ page: shown - 1 })}
          >
            ‹
          </button>
          <span aria-label={t("pager.pageOf", { page: shown, pages })}>
            {shown} / {pages}
          </span>
          <button
            type="button"
            aria-label={t("pager.next")}
            disabled={shown >= pages || browse.listLoading.value}
            onClick={() => void browse.updateQuery({ page: shown + 1 })}
          >
            ›
          </button>
        </span>
      )}
    </div>
  );
}

export function Browser() {
  countRender("Browser");
  const app = useApp();
  const { browse, status, inspector } = app;
  const search = useRef<HTMLInputElement>(null);

  // The search box has the keyboard at start, one key away from the results.
  useEffect(() => {
    if (document.activeElement === null || document.activeElement === document.body) search.current?.focus({ preventScroll: true });
  }, []);

  // Ctrl+F, from this view or another (the app's key map shows this one first).
  const searchRequests = app.searchRequests.value;
  useEffect(() => {
    if (searchRequests === 0) return;
    search.current?.focus();
    search.current?.select();
  }, [searchRequests]);

  const error = browse.listError.value;
  const rows = browse.sortedPageRows.value;
  let body;
  if (browse.firstLoadPending.value) {
    body = <EmptyState title={t("empty.loading.title")} hint={t("empty.loading.hint")} />;
  } else if (rows.length === 0 && !error) {
    body = (
      <EmptyState title={t("empty.noMatch.title")} hint={t("empty.noMatch.hint")}>
        <button type="button" class="button" onClick={() => void browse.clearFilters()}>
          {t("filters.clear")}
        </button>
      </EmptyState>
    );
  } else if (rows.length === 0) {
    body = <EmptyState title={t("empty.nothing.title")} hint={t("empty.nothing.hint")} />;
  } else {
    body = <ServerTable rows={rows} paged={true} results={`${browse.resultSet.value} ${JSON.stringify(browse.columnSort.value)}`} />;
  }

  return (
    <section class="view browser" aria-label={t("view.browse")}>
      <h1 class="visually-hidden">{t("view.browse")}</h1>
      <Toolbar
        search={search}
        enterList={() => {
          const first = browse.sortedPageRows.value[0];
          if (!first) return;
          if (!browse.sortedPageRows.value.some((r) => r.id === inspector.selectedId.value)) inspector.choose(first.id);
          focusServerList();
        }}
      />
      <LoadingBar active={browse.listLoading.value} />
      {error && (
        <div class="banner banner-error" role="alert">
          <div class="banner-title">{t(ERROR_TITLES.get(error.kind) ?? "errorTitle.other")}</div>
          {error.kind === "rate_limited" ? (
            // The count goes down each second; it is said once, with the banner, not each time.
            <div class="dim" aria-live="off">
              <Clocked text={(now) => rateLimitText(error.retryAfterSecs, browse.listErrorAt.value, now)} />
            </div>
          ) : (
            <div class="dim" title={error.message}>{errorText(error)}</div>
          )}
          {browse.showsEarlierQuery.value && <div class="earlier-results">{t("list.earlierResults")}</div>}
          <span class="spacer" />
          <button type="button" class="link" onClick={() => void browse.loadPage()}>
            {t("banner.retry")}
          </button>
        </div>
      )}
      {browse.earlierRun.value !== null && (
        <div class="banner banner-earlier" role="status">
          <div class="banner-title">{t("earlier.title")}</div>
          <div class="dim">
            <Clocked text={(now) => t(error ? "earlier.untilAnswer" : "earlier.onItsWay", { age: formatAgeSince((browse.earlierRun.value ?? 0) / 1000, now) })} />
          </div>
        </div>
      )}
      {browse.filteredOut.value > 0 && <div class="banner">{filterBannerText(browse.filteredOut.value)}</div>}
      <div class={browse.showsEarlierQuery.value ? "view-body view-body-earlier" : "view-body"}>{body}</div>
      <Footer />
    </section>
  );
}
