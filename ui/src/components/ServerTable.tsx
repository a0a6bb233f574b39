/** The server table of the browser, favourites and recent views: sortable headers, virtual rows, keyboard. */
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import { collapseSpaces, formatRatio } from "../lib/format";
import type { ServerSummary } from "../lib/types";
import { headerClick, headerLook, regionLatency, regionText, type ColumnKey } from "../models/sort";
import { FavoriteStar } from "./FavoriteStar";
import { PlatformBadges, ServerMarks } from "./ServerMarks";
import { useApp } from "./AppContext";

export const ROW_HEIGHT = 30;
const OVERSCAN = 8;
const ASSUMED_HEIGHT = 600;

function pingBand(ms: number): string {
  return ms < 60 ? "good" : ms < 140 ? "ok" : "far";
}

function SortHeader({ column, paged, align }: { column: ColumnKey; paged: boolean; align: string }) {
  const { browse } = useApp();
  const look = headerLook(column, paged, browse.columnSort.value, browse.query.value.sort);
  const labels: Record<ColumnKey, string> = { name: "Server", players: "Players", queue: "Queue", ping: "Ping", region: "Region", mods: "Mods" };
  return (
    <button
      type="button"
      class={`th th-sort align-${align}${look.arrow ? " th-active" : ""}`}
      title={look.title}
      aria-label={look.title}
      onClick={() => {
        const click = headerClick(column, paged, browse.columnSort.value, browse.query.value);
        if (click.kind === "server") void browse.sortColumn(null, click.sort);
        else void browse.sortColumn(click.sort);
      }}
    >
      {labels[column]}
      {look.arrow && <span class={look.pageOnly ? "arrow arrow-page" : "arrow"}>{look.arrow}</span>}
    </button>
  );
}

function Row({ server, index, selected }: { server: ServerSummary; index: number; selected: boolean }) {
  const { status, inspector } = useApp();
  const name = collapseSpaces(server.name);
  const latency = regionLatency(status.regionPings.value, server.pingSiteId);
  const full = server.players >= server.maxPlayers;
  return (
    <div
      id={`row-${server.id}`}
      role="option"
      aria-selected={selected}
      class={`row${selected ? " row-selected" : ""}${server.online ? "" : " row-offline"}`}
      style={{ top: `${index * ROW_HEIGHT}px` }}
      onClick={() => void inspector.select(server.id)}
    >
      <span class="cell cell-name">
        <FavoriteStar id={server.id} />
        <span class="name" title={name}>
          {name}
        </span>
      </span>
      <span class="cell">
        <ServerMarks server={server} />
      </span>
      <span class={`cell num${full ? " full" : ""}`}>{formatRatio(server.players, server.maxPlayers)}</span>
      <span class="cell num dim">{server.queue > 0 ? `+${server.queue}` : "—"}</span>
      {latency === null ? (
        <span class="cell num center dim">—</span>
      ) : (
        <span class={`cell num center ping-${pingBand(latency)}`} title="Region latency">
          {Math.round(latency)}
        </span>
      )}
      <span class="cell dim" title={server.pingSiteId ?? undefined}>
        {regionText(server)}
      </span>
      <span class="cell num dim">{server.modCount > 0 ? server.modCount : "—"}</span>
      <span class="cell">
        <PlatformBadges platforms={server.platforms} />
      </span>
    </div>
  );
}

export function ServerTable({ rows, paged }: { rows: ServerSummary[]; paged: boolean }) {
  const { inspector } = useApp();
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(ASSUMED_HEIGHT);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    setHeight(el.clientHeight || ASSUMED_HEIGHT);
    const observer = new ResizeObserver(() => setHeight(el.clientHeight || ASSUMED_HEIGHT));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const selectedId = inspector.selectedId.value;
  const selectedIndex = rows.findIndex((r) => r.id === selectedId);
  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const count = Math.ceil(height / ROW_HEIGHT) + 2 * OVERSCAN;
  const visible = rows.slice(first, first + count);

  // Brings a row fully into view by the least scroll.
  const reveal = (index: number) => {
    const el = scroller.current;
    if (!el) return;
    const top = index * ROW_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW_HEIGHT - el.clientHeight;
    setScrollTop(el.scrollTop);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const pageStep = Math.floor(height / ROW_HEIGHT);
    const steps: Record<string, number> = {
      ArrowDown: 1,
      ArrowUp: -1,
      PageDown: pageStep,
      PageUp: -pageStep,
      Home: -rows.length,
      End: rows.length,
    };
    const step = steps[e.key];
    if (step === undefined) return;
    e.preventDefault();
    if (rows.length === 0) return;
    const target = selectedIndex < 0 ? 0 : Math.min(rows.length - 1, Math.max(0, selectedIndex + step));
    const row = rows[target];
    if (!row) return;
    void inspector.select(row.id);
    reveal(target);
  };

  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    setScrollTop(0);
  }, []);

  return (
    <div class="table">
      <div class="thead" role="presentation">
        <SortHeader column="name" paged={paged} align="left" />
        <span class="th" />
        <SortHeader column="players" paged={paged} align="right" />
        <SortHeader column="queue" paged={paged} align="right" />
        <SortHeader column="ping" paged={paged} align="center" />
        <SortHeader column="region" paged={paged} align="left" />
        <SortHeader column="mods" paged={paged} align="right" />
        <span class="th">Platform</span>
      </div>
      <div
        ref={scroller}
        class="tbody"
        role="listbox"
        aria-label="Servers"
        tabIndex={0}
        aria-activedescendant={selectedIndex >= 0 ? `row-${selectedId}` : undefined}
        onScroll={(e) => setScrollTop((e.currentTarget as HTMLDivElement).scrollTop)}
        onKeyDown={onKeyDown}
      >
        <div class="rows" style={{ height: `${rows.length * ROW_HEIGHT}px` }}>
          {visible.map((server, i) => (
            <Row key={server.id} server={server} index={first + i} selected={server.id === selectedId} />
          ))}
        </div>
      </div>
    </div>
  );
}
