/** The server table of the browser, favourites and recent views: sortable headers, virtual rows, keyboard. */
import { Component, Fragment } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";

import { collapseSpaces, formatRatio } from "../lib/format";
import type { ServerSummary } from "../lib/types";
import { columnLayout, type HeaderWidths, type TableColumn } from "../models/columns";
import { columnLabel, headerClick, headerLook, regionLatency, regionText, type ColumnKey } from "../models/sort";
import { RowStar } from "./FavoriteStar";
import { starAndSay } from "./starring";
import { PlatformBadges, platformName, ServerMarks } from "./ServerMarks";
import { useApp } from "./AppContext";
import { t } from "../i18n/i18n";

export const ROW_HEIGHT = 30;
const HEADER_HEIGHT = 26;
/**
 * Rows added and dropped per step of scrolling: a step's work is this many rows, so a small step
 * keeps the longest frame short.
 */
const BLOCK = 2;
/**
 * Rows kept drawn beyond each edge of the view, so a fast scroll does not show empty rows. The
 * first frame with rows draws only the view's own rows (its layout is the start's longest step);
 * the margin follows two frames later, or at the first scroll.
 */
const OVERSCAN = 8;
const ASSUMED_HEIGHT = 600;
const ASSUMED_WIDTH = 1000;
const SERVER_LIST_ID = "server-rows";
const LIST_HINT_ID = "server-list-hint";

function pingBand(ms: number): string {
  return ms < 60 ? "good" : ms < 140 ? "ok" : "far";
}

function SortHeader({ column, paged, align }: { column: ColumnKey; paged: boolean; align: string }) {
  const { browse } = useApp();
  const look = headerLook(column, paged, browse.columnSort.value, browse.query.value.sort);
  return (
    <button
      type="button"
      class={`th th-sort align-${align}${look.arrow ? " th-active" : ""}`}
      data-column={column}
      title={look.title}
      aria-label={look.title}
      onClick={() => {
        const click = headerClick(column, paged, browse.columnSort.value, browse.query.value);
        if (click.kind === "server") void browse.sortColumn(null, click.sort);
        else void browse.sortColumn(click.sort);
      }}
    >
      {columnLabel(column)}
      {look.arrow && <span class={look.pageOnly ? "arrow arrow-page" : "arrow"}>{look.arrow}</span>}
    </button>
  );
}

// The cells are drawn for the eye: the row's name says the same in words (see rowLabel).
const CELLS: Record<TableColumn, (server: ServerSummary, latency: number | null, siteNames: ReadonlyMap<string, string>) => preact.JSX.Element> = {
  name: (server) => {
    const name = collapseSpaces(server.name) || t("server.unnamed");
    return (
      <span aria-hidden="true" class="cell cell-name">
        <RowStar id={server.id} name={server.name} />
        <span class="name" title={name} dir="auto" translate={false}>
          {name}
        </span>
      </span>
    );
  },
  marks: (server) => (
    <span aria-hidden="true" class="cell">
      <ServerMarks server={server} />
    </span>
  ),
  players: (server) => (
    <span aria-hidden="true" class={`cell num${server.players >= server.maxPlayers ? " full" : ""}`}>
      {formatRatio(server.players, server.maxPlayers)}
    </span>
  ),
  queue: (server) => (
    <span aria-hidden="true" class="cell num dim">
      {server.queue > 0 ? `+${server.queue}` : "—"}
    </span>
  ),
  ping: (_server, latency) =>
    latency === null ? (
      <span aria-hidden="true" class="cell num center dim">
        —
      </span>
    ) : (
      <span aria-hidden="true" class={`cell num center ping-${pingBand(latency)}`} title={t("row.latencyTitle")}>
        {String(Math.round(latency))}
      </span>
    ),
  region: (server, _latency, siteNames) => {
    const region = regionText(server, siteNames);
    return (
      <span aria-hidden="true" class="cell dim" title={server.pingSiteId ?? undefined} translate={false}>
        {region}
      </span>
    );
  },
  mods: (server) => (
    <span aria-hidden="true" class="cell num dim">
      {server.modCount > 0 ? String(server.modCount) : "—"}
    </span>
  ),
  platform: (server) => (
    <span aria-hidden="true" class="cell">
      <PlatformBadges platforms={server.platforms} />
    </span>
  ),
};

/**
 * What a screen reader says for a row: the server's name first, then what the row shows (the
 * columns the window's width leaves), each once and in words ("12 of 64 players"), its marks and
 * whether it is a favourite. Said as one name: read from the row's content, the cells' drawn
 * figures were read beside their spoken forms ("Amsterdam, Amsterdam").
 */
export function rowLabel(
  server: ServerSummary,
  latency: number | null,
  siteNames: ReadonlyMap<string, string>,
  favorite: boolean,
  columns: readonly TableColumn[],
): string {
  const shows = (column: TableColumn) => columns.includes(column);
  let label = collapseSpaces(server.name) || t("server.unnamed");
  label += t("row.players", { players: server.players, max: server.maxPlayers });
  if (shows("queue") && server.queue > 0) label += t("row.queued", { n: server.queue });
  if (shows("ping") && latency !== null) label += t("row.ms", { n: Math.round(latency) });
  const region = regionText(server, siteNames);
  if (shows("region") && region !== "—") label += `, ${region}`;
  if (shows("mods") && server.modCount > 0) label += t("row.mods", { n: server.modCount });
  if (shows("platform")) for (const platform of server.platforms) label += `, ${platformName(platform)}`;
  for (const [shown, id] of [
    [server.official, "mark.official"],
    [server.passwordProtected, "mark.password"],
    [server.battlEye, "mark.battleye"],
    [!server.online, "mark.offline"],
  ] as const)
    if (shown) label += `, ${t(id)}`;
  if (favorite) label += t("row.favorite");
  return label;
}

interface RowProps {
  server: ServerSummary;
  index: number;
  /** How many rows the list has in all, for the row's place in it. */
  count: number;
  selected: boolean;
  columns: TableColumn[];
}

function Row({ server, index, count, selected, columns }: RowProps) {
  const { status, inspector, saved } = useApp();
  const latency = regionLatency(status.regionPings.value, server.pingSiteId);
  const siteNames = status.siteNames.value;
  return (
    <div
      id={`row-${server.id}`}
      role="option"
      aria-selected={selected}
      aria-label={rowLabel(server, latency, siteNames, saved.favoriteSet.value.has(server.id), columns)}
      // Only the rows in sight are drawn: each says where it is in the whole list.
      aria-setsize={count}
      aria-posinset={index + 1}
      class={`row${selected ? " row-selected" : ""}${server.online ? "" : " row-offline"}`}
      style={{ top: `${index * ROW_HEIGHT}px` }}
      onClick={() => void inspector.select(server.id)}
    >
      {columns.map((column) => (
        <Fragment key={column}>{CELLS[column](server, latency, siteNames)}</Fragment>
      ))}
    </div>
  );
}

/**
 * A row that draws again only when what it shows changes: scrolling past a block adds and drops
 * a few rows without redrawing the others. What a row reads from the models (pings, favourites)
 * still redraws it by itself.
 */
class StableRow extends Component<RowProps> {
  override shouldComponentUpdate(next: RowProps): boolean {
    const now = this.props;
    return (
      next.server !== now.server || next.index !== now.index || next.count !== now.count || next.selected !== now.selected || next.columns !== now.columns
    );
  }
  override render() {
    return <Row {...this.props} />;
  }
}

const HEADERS: Record<TableColumn, (paged: boolean) => preact.JSX.Element> = {
  name: (paged) => <SortHeader column="name" paged={paged} align="left" />,
  marks: () => <span class="th" />,
  players: (paged) => <SortHeader column="players" paged={paged} align="right" />,
  queue: (paged) => <SortHeader column="queue" paged={paged} align="right" />,
  ping: (paged) => <SortHeader column="ping" paged={paged} align="center" />,
  region: (paged) => <SortHeader column="region" paged={paged} align="left" />,
  mods: (paged) => <SortHeader column="mods" paged={paged} align="right" />,
  platform: () => (
    <div class="th" data-column="platform">
      {columnLabel("platform")}
    </div>
  ),
};

/** The step of the selection each navigation key makes, `page` rows being one screen. */
function navigationStep(key: string, page: number, rows: number): number | null {
  switch (key) {
    case "ArrowDown":
      return 1;
    case "ArrowUp":
      return -1;
    case "PageDown":
      return page;
    case "PageUp":
      return -page;
    case "Home":
      return -rows;
    case "End":
      return rows;
    default:
      return null;
  }
}

/**
 * `results` names the result set shown (its query and sort): a new one starts at its first row,
 * or at the chosen row when that is still among the results.
 */
export function ServerTable({ rows, paged, results = "" }: { rows: ServerSummary[]; paged: boolean; results?: string }) {
  const { inspector, saved } = useApp();
  const scroller = useRef<HTMLDivElement>(null);
  // Rows are drawn a block at a time, so scrolling within a block draws nothing.
  const [firstBlock, setFirstBlock] = useState(0);
  const [size, setSize] = useState({ width: ASSUMED_WIDTH, height: ASSUMED_HEIGHT });
  const [overscan, setOverscan] = useState(0);
  const hasRows = rows.length > 0;
  useEffect(() => {
    if (!hasRows || overscan) return;
    let id = requestAnimationFrame(() => (id = requestAnimationFrame(() => setOverscan(OVERSCAN))));
    return () => cancelAnimationFrame(id);
  }, [hasRows, overscan]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setSize((old) => {
      const next = { width: el.clientWidth || ASSUMED_WIDTH, height: el.clientHeight || ASSUMED_HEIGHT };
      return old.width === next.width && old.height === next.height ? old : next;
    });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // Headers wider than their column in this language widen it, measured as drawn.
  const [headerWidths, setHeaderWidths] = useState<HeaderWidths>({});
  const layout = useMemo(() => columnLayout(size.width, headerWidths), [size.width, headerWidths]);
  useLayoutEffect(() => {
    const head = scroller.current?.querySelector(".thead");
    if (!head) return;
    let wider: HeaderWidths | null = null;
    for (const th of head.querySelectorAll<HTMLElement>(".th[data-column]")) {
      const column = th.dataset.column as TableColumn;
      if (th.scrollWidth > th.clientWidth + 1 && th.scrollWidth > (headerWidths[column] ?? 0)) wider = { ...(wider ?? headerWidths), [column]: th.scrollWidth };
    }
    if (wider) setHeaderWidths(wider);
  });
  const rowsHeight = Math.max(ROW_HEIGHT, size.height - HEADER_HEIGHT);
  const selectedId = inspector.selectedId.value;
  const selectedIndex = rows.findIndex((r) => r.id === selectedId);
  const first = Math.max(0, firstBlock * BLOCK - overscan);
  const count = Math.ceil(rowsHeight / ROW_HEIGHT) + 2 * overscan + BLOCK;
  const visible = rows.slice(first, first + count);

  const onScroll = (e: Event) => {
    setOverscan(OVERSCAN);
    setFirstBlock(Math.floor((e.currentTarget as HTMLDivElement).scrollTop / ROW_HEIGHT / BLOCK));
  };

  // Brings a row fully into view below the header by the least scroll.
  const reveal = (index: number) => {
    const el = scroller.current;
    if (!el) return;
    const top = index * ROW_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT > el.scrollTop + rowsHeight) el.scrollTop = top + ROW_HEIGHT - rowsHeight;
    setFirstBlock(Math.floor(el.scrollTop / ROW_HEIGHT / BLOCK));
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const selected = rows[selectedIndex];
    if (e.key === "f" || e.key === "F") {
      e.preventDefault();
      if (selected) void starAndSay(saved, selected.id, selected.name);
      return;
    }
    if (e.key === "Enter") {
      e.preventDefault();
      if (selected) void inspector.select(selected.id);
      else if (rows[0]) void inspector.select(rows[0].id);
      return;
    }
    const step = navigationStep(e.key, Math.floor(rowsHeight / ROW_HEIGHT), rows.length);
    if (step === null) return;
    e.preventDefault();
    if (rows.length === 0) return;
    inspector.keyDown();
    const target = selectedIndex < 0 ? 0 : Math.min(rows.length - 1, Math.max(0, selectedIndex + step));
    const row = rows[target];
    if (!row) return;
    inspector.choose(row.id);
    reveal(target);
  };

  // A new result set: its first row at the top, unless the chosen row is still in it.
  const shownResults = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (shownResults.current === results) return;
    shownResults.current = results;
    const el = scroller.current;
    if (!el) return;
    el.scrollTop = 0;
    setFirstBlock(0);
    if (selectedIndex >= 0) reveal(selectedIndex);
  });

  return (
    <div class="table" style={{ "--columns": layout.template }}>
      <div ref={scroller} class="tbody" onScroll={onScroll}>
        <div class="thead" role="presentation" data-columns={layout.columns.join(" ")}>
          {layout.columns.map((column) => (
            <Fragment key={column}>{HEADERS[column](paged)}</Fragment>
          ))}
        </div>
        <div
          id={SERVER_LIST_ID}
          class="rows"
          role="listbox"
          aria-label={t("list.label")}
          aria-keyshortcuts="F"
          // Said, not shown: a tooltip would hang over the rows wherever the pointer rests.
          aria-describedby={LIST_HINT_ID}
          tabIndex={0}
          aria-activedescendant={selectedIndex >= 0 ? `row-${selectedId}` : undefined}
          onKeyDown={onKeyDown}
          onKeyUp={() => inspector.keyUp()}
          onBlur={() => inspector.keyUp()}
          // Focus scrolls the list's top into view, under the held header; the active row is then
          // brought fully into view.
          onFocus={() => {
            if (selectedIndex >= 0) reveal(selectedIndex);
            else if (scroller.current && scroller.current.scrollTop <= HEADER_HEIGHT) scroller.current.scrollTop = 0;
          }}
          style={{ height: `${rows.length * ROW_HEIGHT}px` }}
        >
          {visible.map((server, i) => (
            <StableRow key={server.id} server={server} index={first + i} count={rows.length} selected={server.id === selectedId} columns={layout.columns} />
          ))}
        </div>
      </div>
      <span id={LIST_HINT_ID} class="visually-hidden">
        {t("list.title")}
      </span>
    </div>
  );
}

/** Gives the keyboard back to the server list, at its selected row. */
export function focusServerList(): void {
  document.getElementById(SERVER_LIST_ID)?.focus({ preventScroll: true });
}
