/** The column that shows the selected server in full. */
import { useEffect, useState } from "preact/hooks";

import { bucketText, collapseSpaces, formatBytes, formatCount, formatRatio } from "../lib/format";
import type { ModReadiness, ServerDetail } from "../lib/types";
import {
  acceptedThumbnail,
  buildChart,
  CHART_HEIGHT,
  CHART_WIDTH,
  DISCORD_INVITE_HOST,
  findInviteCode,
  pingFact,
  RANGES,
  readinessSentence,
  readinessTone,
} from "../models/inspector";
import { copyText } from "../lib/clipboard";
import { isFull, timeLeft, WATCH_LIMITS } from "../models/slotAlertModel";
import { serverLink } from "../lib/format";
import { announce } from "./Announcer";
import { EmptyState } from "./Common";
import { Picker } from "./Picker";
import { regionText } from "../models/sort";
import { platformName, PlatformBadges, ServerMarks } from "./ServerMarks";
import { focusServerList } from "./ServerTable";
import { starAndSay } from "./starring";
import { useApp } from "./AppContext";
import { t } from "../i18n/i18n";
import { errorText } from "../lib/errorText";
import { countRender } from "../lib/renderCount";
import type { AppModel } from "../models/appModel";

function Picture({ url }: { url: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  if (failed === url) return null;
  return (
    <div class="picture">
      <img src={url} alt="" loading="lazy" decoding="async" referrerPolicy="no-referrer" onError={() => setFailed(url)} />
      <div class="picture-fade" />
    </div>
  );
}

function Fact({ label, value, title, muted, data }: { label: string; value: string; title?: string; muted?: boolean; data?: boolean }) {
  return (
    <div class="fact" title={title || value}>
      <div class="fact-key">{label}</div>
      <div class={muted ? "fact-value muted" : "fact-value"} translate={data ? false : undefined}>
        {value}
      </div>
    </div>
  );
}

/**
 * The inspector's title: a name of more than 90 characters is cut there (the whole of it on
 * hover), so a name meant to flood the window leaves the actions in view.
 */
function titleText(name: string): string {
  const characters = Array.from(collapseSpaces(name));
  return characters.length > 90 ? `${characters.slice(0, 89).join("")}…` : characters.join("");
}

function Facts({ server }: { server: ServerDetail }) {
  const { inspector, status } = useApp();
  const ping = pingFact(inspector.ping.value, inspector.pingLoading.value);
  return (
    <div class="facts">
      <Fact label={t("column.players")} value={formatRatio(server.players, server.maxPlayers)} />
      <Fact label={t("column.queue")} value={server.queueMax > 0 ? formatRatio(server.queue, server.queueMax) : "—"} />
      <Fact label={t("column.region")} value={regionText(server, status.siteNames.value)} data />
      <Fact label={ping.key} value={ping.value} title={ping.title} muted={ping.muted} />
      <Fact label={t("fact.fps")} value={server.fps > 0 ? formatCount(server.fps) : "—"} />
      <Fact label={t("column.mods")} value={server.modCount > 0 ? formatCount(server.modCount) : t("fact.noMods")} />
      <Fact label={t("fact.address")} value={server.host ? `${server.host}:${server.port}` : t("fact.notPublished")} data={!!server.host} />
      <Fact label={t("fact.host")} value={platformName(server.platform)} />
      {/* Why there is no ping, in words on the page, not only under the pointer. */}
      {ping.muted && ping.title && <div class="facts-note">{ping.title}</div>}
    </div>
  );
}

function Population() {
  const { inspector } = useApp();
  const range = inspector.historyRange.value;
  const history = inspector.serverHistory.value;
  const chart = history ? buildChart(history.points) : null;
  const label = RANGES().find((r) => r.value === range)?.label ?? "";
  return (
    <section class="section">
      <div class="section-head">
        <div class="section-label">{t("section.population")}</div>
        <span class="ranges">
          {RANGES().map((r) => (
            <button
              key={r.value}
              type="button"
              class={r.value === range ? "range current" : "range"}
              aria-pressed={r.value === range}
              onClick={() => inspector.setHistoryRange(r.value)}
            >
              {r.label}
            </button>
          ))}
        </span>
      </div>
      {chart && history ? (
        <>
          <svg
            class="chart"
            viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
            preserveAspectRatio="none"
            role="img"
            aria-label={t("history.chart", { range: label, peak: chart.peak, mean: chart.mean })}
          >
            <path class="chart-band" d={chart.band} />
            <path class="chart-line" d={chart.line} vector-effect="non-scaling-stroke" />
          </svg>
          <div class="legend">
            <div>
              {t("legend.peak")} <b>{chart.peak}</b>
            </div>
            <div>
              {t("legend.average")} <b>{chart.mean}</b>
            </div>
            <div>
              {t("legend.low")} <b>{chart.low}</b>
            </div>
            {chart.cap > 0 && (
              <div>
                {t("legend.of")} <b>{chart.cap}</b>
              </div>
            )}
            <span class="spacer" />
            <div>{t("legend.buckets", { bucket: bucketText(history.bucket) })}</div>
          </div>
        </>
      ) : (
        <div class="hint">{inspector.historyLoading.value ? t("history.loading") : t("history.none")}</div>
      )}
    </section>
  );
}

function Readiness({ readiness }: { readiness: ModReadiness }) {
  const tone = readinessTone(readiness);
  return (
    <div class={`readiness readiness-${tone}`}>
      <div class="readiness-line">
        <span class="dot" />
        <div class="readiness-sentence">{readinessSentence(readiness)}</div>
      </div>
      {readiness.available && readiness.required > 0 && (
        <div class="readiness-counts">
          <div>
            <small>{t("readiness.count.installed")}</small> {readiness.upToDate}
          </div>
          {readiness.outdated > 0 && (
            <div>
              <small>{t("readiness.count.outdated")}</small> {readiness.outdated}
            </div>
          )}
          {readiness.missing > 0 && (
            <div>
              <small>{t("readiness.count.missing")}</small> {readiness.missing}
            </div>
          )}
          <span class="spacer" />
          <div>
            <small>{t("readiness.count.onDisk")}</small> {readiness.installedTotal}
          </div>
        </div>
      )}
    </div>
  );
}

/** What the addons folder has of one required mod, in words. */
export function modStateText(state: string, installedVersion: string | null): string {
  if (state === "installed") return t("mods.state.installed");
  if (state === "outdated") return installedVersion ? t("mods.state.outdatedVersion", { version: installedVersion }) : t("mods.state.outdated");
  return t("mods.state.missing");
}

function Mods({ server }: { server: ServerDetail }) {
  const { inspector } = useApp();
  if (server.mods.length === 0) return null;
  const readiness = inspector.readiness.value;
  return (
    <section class="section">
      <div class="section-head">
        <div class="section-label">{t("section.mods")}</div>
        <div class="faint">
          {server.modSummary.knownSize > 0 ? t("mods.totalWithSize", { n: server.mods.length, size: formatBytes(server.modSummary.knownSize) }) : t("mods.total", { n: server.mods.length })}
        </div>
      </div>
      {readiness && <Readiness readiness={readiness} />}
      {/* One Tab stop that scrolls with the arrow keys, so every mod is in reach of the keyboard. */}
      <div class="mod-list" role="list" tabIndex={0} aria-label={t("mods.listLabel", { n: server.mods.length })}>
        {server.mods.map((mod, i) => {
          const name = mod.name || mod.id;
          const state = readiness?.available ? readiness.mods?.[i] : undefined;
          const stateText = state ? modStateText(state.state, state.installedVersion) : "";
          return (
            <div key={`${mod.id}-${i}`} class={`mod${state ? ` mod-${state.state}` : ""}`} role="listitem">
              <div class="mod-name selectable" title={name} dir="auto" translate={false}>
                {name}
              </div>
              <div class="mod-version" title={mod.version || undefined} translate={false}>
                {mod.version || "—"}
              </div>
              <div class="mod-state">{stateText}</div>
              <div class="mod-size">{mod.sizeKnown && mod.size > 0 ? formatBytes(mod.size) : ""}</div>
            </div>
          );
        })}
      </div>
    </section>
  );
}

const COPIED_FOR_MS = 2_000;

/** Puts the server's link (brackenfield://server/<id>) on the clipboard. */
function CopyLink({ id }: { id: string }) {
  const [copied, setCopied] = useState<string | null>(null);
  const link = serverLink(id);
  // "Copied" is a moment's confirmation, not the button's new name.
  useEffect(() => {
    if (copied === null) return;
    const timer = setTimeout(() => setCopied(null), COPIED_FOR_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button type="button" class="button" title={link} onClick={() =>
        void copyText(link).then((ok) => {
          setCopied(ok ? id : null);
          if (ok) announce(t("copy.announced"));
        })
      }
    >
      {copied === id ? t("copy.done") : t("copy.link")}
    </button>
  );
}

/** Waiting on a full server: a desktop notification when a slot frees, for a time the player picks. */
function SlotAlert({ server }: { server: ServerDetail }) {
  const { alerts } = useApp();
  const watch = alerts.watches.value.find((w) => w.serverId === server.id);
  if (!watch && (!server.online || !isFull(server))) return null;
  return (
    <div class="slot-alert">
      {alerts.error.value && <div class="error-text">{errorText(alerts.error.value)}</div>}
      {watch ? (
        <>
          <div class="slot-alert-state">{t("watch.state", { left: timeLeft(watch.endsAt, alerts.now.value) })}</div>
          <button type="button" class="button" onClick={() => void alerts.cancel(server.id)}>
            {t("watch.stop")}
          </button>
        </>
      ) : (
        <>
          <button type="button" class="button" onClick={() => void alerts.watch(server)}>
            {t("watch.notify")}
          </button>
          <Picker
            label={t("watch.for")}
            value={alerts.limit.value}
            options={WATCH_LIMITS.map((m) => ({ value: m, label: m < 60 ? t("watch.forMinutes", { n: m }) : t("watch.forHours", { n: m / 60 }) }))}
            onChoose={(m) => (alerts.limit.value = m)}
          />
        </>
      )}
    </div>
  );
}

function Foot({ server }: { server: ServerDetail }) {
  const { inspector, saved } = useApp();
  const invite = findInviteCode(server.name);
  const favorite = saved.favoriteSet.value.has(server.id);
  const joining = inspector.joining.value;
  return (
    <div class="inspector-foot">
      {inspector.joinError.value && <div class="error-text">{errorText(inspector.joinError.value)}</div>}
      <button
        type="button"
        class="button primary"
        disabled={joining || !server.online}
        title={server.online ? t("join.title") : t("join.notListed")}
        onClick={() => void inspector.join({ id: server.id, name: server.name })}
      >
        {joining ? t("join.handing") : t("join.server")}
      </button>
      <SlotAlert server={server} />
      {invite && (
        <button type="button" class="button discord" title={`${DISCORD_INVITE_HOST}/${invite}`} onClick={() => inspector.openDiscordInvite(invite)}>
          {t("join.discord")}
        </button>
      )}
      <div class="button-row">
        <button type="button" class="button" onClick={() => void starAndSay(saved, server.id, server.name)}>
          {favorite ? t("favorite.on") : t("favorite.off")}
        </button>
        <button type="button" class="button" title={t("page.title")} onClick={() => inspector.openServerPage(server.id)}>
          {t("page.open")}
        </button>
        <CopyLink id={server.id} />
        <button type="button" class="button" disabled={inspector.detailLoading.value} onClick={() => void inspector.select(server.id)}>
          {inspector.detailLoading.value ? t("saved.refreshing") : t("inspector.refresh")}
        </button>
      </div>
    </div>
  );
}

/** Below this width the inspector floats over the list instead of standing beside it. */
const FLOATING = "(max-width: 1120px)";

/**
 * Escape (from the window's key map): the floating inspector goes away and the keyboard goes
 * back to the list. False when the inspector is not floating or not shown, so the key is left alone.
 */
export function dismissFloatingInspector(app: Pick<AppModel, "inspector">): boolean {
  const { inspector } = app;
  if (!window.matchMedia(FLOATING).matches || inspector.selectedId.value === null || inspector.dismissed.value) return false;
  inspector.dismiss();
  focusServerList();
  return true;
}

export function Inspector() {
  countRender("Inspector");
  const { inspector } = useApp();
  const selected = inspector.selectedId.value;
  const close = () => {
    inspector.dismiss();
    focusServerList();
  };

  const error = inspector.detailError.value;
  const server = inspector.detail.value;

  let face;
  if (selected === null) {
    face = <EmptyState title={t("inspector.none")} hint={t("inspector.noneHint")} />;
  } else if (error) {
    face = (
      <>
        <div class="inspector-head">
          <h2 class="inspector-title">{t("inspector.failed")}</h2>
        </div>
        <div class="inspector-body">
          <p class="dim">{errorText(error)}</p>
          <div class="button-row">
            <button type="button" class="button" onClick={() => void inspector.select(selected)}>
              {t("inspector.retry")}
            </button>
            <button type="button" class="button" onClick={() => void inspector.select(null)}>
              {t("common.close")}
            </button>
          </div>
        </div>
      </>
    );
  } else if (!server) {
    face = (
      <div class="inspector-head">
        <h2 class="inspector-title">{t("inspector.loading")}</h2>
      </div>
    );
  } else {
    const picture = acceptedThumbnail(server.scenarioThumbnailUrl);
    face = (
      <>
        {picture && <Picture url={picture} />}
        <div class="inspector-head">
          <h2 class="inspector-title selectable" dir="auto" translate={false} title={collapseSpaces(server.name)}>
            {titleText(server.name)}
          </h2>
          <div class="inspector-sub">
            {server.scenarioName ? <span translate={false}>{server.scenarioName}</span> : t("inspector.unnamedScenario")}
            {server.gameVersion && <span translate={false}>{` — ${server.gameVersion}`}</span>}
          </div>
          <div class="tags">
            {server.online ? <div class="tag tag-accent">{t("tag.online")}</div> : <div class="tag tag-warn">{t("tag.notListed")}</div>}
            <ServerMarks server={server} />
            <PlatformBadges platforms={server.platforms} />
          </div>
        </div>
        <div class="inspector-body">
          <Facts server={server} />
          <Population />
          <Mods server={server} />
        </div>
        <Foot server={server} />
      </>
    );
  }
  return (
    <aside class={`inspector${selected === null ? " inspector-empty" : ""}${inspector.dismissed.value ? " inspector-dismissed" : ""}`} aria-label={t("inspector.label")}>
      {selected !== null && (
        // Its own strip, so the control never sits over a long name.
        <div class="inspector-bar">
          <button type="button" class="inspector-close" aria-label={t("inspector.close")} title={t("inspector.closeTitle")} onClick={close}>
            ×
          </button>
        </div>
      )}
      {face}
    </aside>
  );
}
