/** The server browser view: toolbar, banners, the paged table and its footer. */
import { useEffect, useRef } from "preact/hooks";

import { formatAgeSince, formatCount, titleCaseId } from "../lib/format";
import type { ServerPlatform, ServerSort } from "../lib/types";
import { filterBannerText, filtersActive, minPlayersFromInput, nextChipValue, rateLimitText } from "../models/browseRules";
import { COLUMNS, effectiveSort, pageOnlySort } from "../models/sort";
import { EmptyState, LoadingBar } from "./Common";
import { Picker, type PickerOption } from "./Picker";
import { focusServerList, ServerTable } from "./ServerTable";
import { useApp } from "./AppContext";

const SORTS: PickerOption<ServerSort | "ping">[] = [
  { value: "players", label: "Most players" },
  { value: "ping", label: "Lowest ping" },
  { value: "name", label: "Name" },
  { value: "newest", label: "Newest" },
  { value: "lastSeen", label: "Last seen" },
];
const PLATFORMS: PickerOption<ServerPlatform | "">[] = [
  { value: "", label: "Any platform" },
  { value: "pc", label: "PC" },
  { value: "xbox", label: "Xbox" },
  { value: "psn", label: "PlayStation" },
];

type TriKey = "official" | "hasMods" | "battleye" | "locked";
const CHIPS: { key: TriKey; label: string; tips: [string, string, string] }[] = [
  { key: "official", label: "Official", tips: ["Any", "Official only", "Community only"] },
  { key: "hasMods", label: "Modded", tips: ["Any", "Modded only", "Vanilla only"] },
  { key: "battleye", label: "BattlEye", tips: ["Any", "BattlEye on", "BattlEye off"] },
  { key: "locked", label: "Password", tips: ["Any", "Locked only", "Open only"] },
];

// A Map, so that a kind such as "constructor" is not found on a prototype.
const ERROR_TITLES = new Map([
  ["offline", "Offline"],
  ["timeout", "Timed out"],
  ["rate_limited", "Rate limited"],
  ["decode", "Unexpected response"],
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
          placeholder="Search servers"
          aria-label="Search servers"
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
            input.blur();
            if (input.value !== "") browse.typeSearch("");
          }}
        />
        <kbd class="key-hint">Ctrl F</kbd>
      </label>
      <Picker label="Sort order" value={sortValue} options={SORTS} onChoose={(value) => void browse.chooseSort(value)} />
      <Picker
        label="Ping region"
        value={q.region ?? ""}
        options={[{ value: "", label: "All regions" }, ...status.pingSites.value.map((site) => ({ value: site.id, label: site.label || titleCaseId(site.id) }))]}
        onChoose={(value) => void browse.updateQuery({ region: value === "" ? null : value })}
      />
      <Picker label="Client platform" value={q.platform ?? ""} options={PLATFORMS} onChoose={(value) => void browse.updateQuery({ platform: value === "" ? null : value })} />
      {CHIPS.map((chip) => {
        const value = q[chip.key];
        const index = value === null ? 0 : value ? 1 : 2;
        const look = ["unset", "on", "off"][index];
        return (
          <button
            key={chip.key}
            type="button"
            class={`chip chip-${look}`}
            title={chip.tips[index]}
            // Three states are more than pressed or not: the name says which one is in force.
            aria-label={`${chip.label}: ${chip.tips[index]}`}
            data-state={look}
            onClick={() => void browse.updateQuery({ [chip.key]: nextChipValue(value) })}
          >
            {chip.label}
          </button>
        );
      })}
      <button
        type="button"
        class={`chip ${q.includeOffline ? "chip-on" : "chip-unset"}`}
        title="Include servers not currently listed"
        aria-pressed={q.includeOffline}
        onClick={() => void browse.updateQuery({ includeOffline: !q.includeOffline })}
      >
        Offline
      </button>
      <label class="min-players">
        <span class="small-label">Min players</span>
        <input
          type="number"
          aria-label="Minimum players"
          title="Filters the loaded page"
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
          Clear filters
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
        {rows} shown
        {browse.totalServers.value > 0 && ` of ${formatCount(browse.totalServers.value)} matched`}
        {pageOnlySort(browse.columnSort.value, q.sort) && sort && <span class="faint"> · sorted by {COLUMNS[sort.key].footer} within this page</span>}
      </div>
      {pages > 1 && (
        <span class="pager">
          <button
            type="button"
            aria-label="Previous page"
            disabled={shown <= 1 || browse.listLoading.value}
            onClick={() => void browse.updateQuery({ page: shown - 1 })}
          >
            ‹
          </button>
          <span aria-label={`Page ${shown} of ${pages}`}>
            {shown} / {pages}
          </span>
          <button
            type="button"
            aria-label="Next page"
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
  const { browse, status, inspector } = useApp();
  const search = useRef<HTMLInputElement>(null);

  // The search box has the keyboard at start, one key away from the results.
  useEffect(() => {
    if (document.activeElement === null || document.activeElement === document.body) search.current?.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "f") {
        e.preventDefault();
        search.current?.focus();
        search.current?.select();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const error = browse.listError.value;
  const rows = browse.sortedPageRows.value;
  let body;
  if (browse.firstLoadPending.value) {
    body = <EmptyState title="Loading servers…" hint="Fetching the current snapshot from Brackenfield." />;
  } else if (rows.length === 0 && !error) {
    body = (
      <EmptyState title="No servers match these filters" hint="Try a broader search, or clear the filters to see the full list.">
        <button type="button" class="button" onClick={() => void browse.clearFilters()}>
          Clear filters
        </button>
      </EmptyState>
    );
  } else if (rows.length === 0) {
    body = <EmptyState title="Nothing to show" hint="The launcher could not reach Brackenfield, and has no cached page to fall back to." />;
  } else {
    body = <ServerTable rows={rows} paged={true} results={`${browse.resultSet.value} ${JSON.stringify(browse.columnSort.value)}`} />;
  }

  return (
    <section class="view browser" aria-label="Server browser">
      <h1 class="visually-hidden">Server browser</h1>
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
          <div class="banner-title">{ERROR_TITLES.get(error.kind) ?? "Request failed"}</div>
          {error.kind === "rate_limited" ? (
            // The count goes down each second; it is said once, with the banner, not each time.
            <div class="dim" aria-live="off">
              {rateLimitText(error.retryAfterSecs, browse.listErrorAt.value, status.now.value)}
            </div>
          ) : (
            <div class="dim">{error.message}</div>
          )}
          <span class="spacer" />
          <button type="button" class="link" onClick={() => void browse.loadPage()}>
            Retry
          </button>
        </div>
      )}
      {browse.earlierRun.value !== null && (
        <div class="banner banner-earlier" role="status">
          <div class="banner-title">From an earlier run</div>
          <div class="dim">
            These servers were fetched {formatAgeSince(browse.earlierRun.value / 1000, status.now.value)}
            {error ? "; they are shown until Brackenfield answers." : "; the current list is on its way."}
          </div>
        </div>
      )}
      {browse.filteredOut.value > 0 && <div class="banner">{filterBannerText(browse.filteredOut.value)}</div>}
      <div class="view-body">{body}</div>
      <Footer />
    </section>
  );
}
