/** Client-side column sort of server rows, and how it relates to the server-side sort. */
import { collapseSpaces, titleCaseId } from "../lib/format";
import type { ColumnKey, ColumnSort, PingResult, ServerQuery, ServerSort, ServerSummary, SortDirection } from "../lib/types";
import { t, type MessageId } from "../i18n/i18n";

export type { ColumnKey, ColumnSort };
export type Direction = SortDirection;

interface ColumnInfo {
  defaultDir: Direction;
  server?: { sort: ServerSort; dir: Direction };
}

export const COLUMNS: Record<ColumnKey, ColumnInfo> = {
  name: { defaultDir: "asc", server: { sort: "name", dir: "asc" } },
  players: { defaultDir: "desc", server: { sort: "players", dir: "desc" } },
  queue: { defaultDir: "desc" },
  ping: { defaultDir: "asc" },
  region: { defaultDir: "asc" },
  mods: { defaultDir: "desc" },
};

/** A column's heading ("Players"), in the page's language. */
export const columnLabel = (key: ColumnKey | "platform") => t(`column.${key}` as MessageId);
/** A column's name inside a sentence ("sorted by players"). */
export const columnWord = (key: ColumnKey) => t(`columnLower.${key}` as MessageId);

const collator = new Intl.Collator(undefined);

/** Median of the region's start-up ping, or null. */
export function regionLatency(regionPings: Record<string, PingResult>, pingSiteId: string | null | undefined): number | null {
  if (!pingSiteId) return null;
  return regionPings[pingSiteId]?.summary?.medianMs ?? null;
}

const NO_NAMES: ReadonlyMap<string, string> = new Map();

/** A row's region as the region filter names it: the site's own name, else its id made readable. */
export function regionText(row: Pick<ServerSummary, "pingSiteId" | "region">, siteNames: ReadonlyMap<string, string> = NO_NAMES): string {
  const id = row.pingSiteId ?? row.region;
  return (id && siteNames.get(id)) || titleCaseId(id);
}

function tieBreak(a: ServerSummary, b: ServerSummary): number {
  if (a.players !== b.players) return b.players - a.players;
  return collator.compare(collapseSpaces(a.name), collapseSpaces(b.name));
}

/** A sorted copy; equal rows keep their received order. */
export function sortRows(
  rows: ServerSummary[],
  sort: ColumnSort | null,
  regionPings: Record<string, PingResult>,
  siteNames: ReadonlyMap<string, string> = NO_NAMES,
): ServerSummary[] {
  if (!sort) return rows;
  const sign = sort.dir === "asc" ? 1 : -1;
  const compare = (a: ServerSummary, b: ServerSummary): number => {
    switch (sort.key) {
      case "ping": {
        const la = regionLatency(regionPings, a.pingSiteId);
        const lb = regionLatency(regionPings, b.pingSiteId);
        if (la === null && lb === null) return tieBreak(a, b);
        if (la === null) return 1;
        if (lb === null) return -1;
        return (la - lb) * sign || tieBreak(a, b);
      }
      case "name":
        return collator.compare(collapseSpaces(a.name), collapseSpaces(b.name)) * sign || tieBreak(a, b);
      case "players":
        return (a.players - b.players) * sign || tieBreak(a, b);
      case "queue":
        return (a.queue - b.queue) * sign || tieBreak(a, b);
      case "mods":
        return (a.modCount - b.modCount) * sign || tieBreak(a, b);
      case "region":
        return collator.compare(regionText(a, siteNames), regionText(b, siteNames)) * sign || tieBreak(a, b);
    }
  };
  return rows
    .map((row, index) => ({ row, index }))
    .sort((x, y) => compare(x.row, y.row) || x.index - y.index)
    .map((x) => x.row);
}

export function effectiveSort(columnSort: ColumnSort | null, querySort: ServerSort): ColumnSort | null {
  if (columnSort) return columnSort;
  if (querySort === "players") return { key: "players", dir: "desc" };
  if (querySort === "name") return { key: "name", dir: "asc" };
  return null;
}

/** True when the column sort only reorders the loaded page. */
export function pageOnlySort(columnSort: ColumnSort | null, querySort: ServerSort): boolean {
  if (!columnSort) return false;
  const server = COLUMNS[columnSort.key].server;
  return !(server && server.dir === columnSort.dir && server.sort === querySort);
}

export type HeaderClick = { kind: "column"; sort: ColumnSort } | { kind: "server"; sort: ServerSort };

/** What a click on a header does: a new column sort, or a reload with a server-side sort. */
/**
 * The order a table's rows are in: the browser's pages come in the service's order unless a
 * column sorts them; favourites and recents are in stored or recency order unless a column does.
 */
function shownSort(paged: boolean, columnSort: ColumnSort | null, querySort: ServerSort): ColumnSort | null {
  return paged ? effectiveSort(columnSort, querySort) : columnSort;
}

export function headerClick(key: ColumnKey, paged: boolean, columnSort: ColumnSort | null, query: Pick<ServerQuery, "sort">): HeaderClick {
  const current = shownSort(paged, columnSort, query.sort);
  const next: ColumnSort =
    current && current.key === key ? { key, dir: current.dir === "asc" ? "desc" : "asc" } : { key, dir: COLUMNS[key].defaultDir };
  const server = COLUMNS[key].server;
  if (paged && server && server.dir === next.dir) return { kind: "server", sort: server.sort };
  return { kind: "column", sort: next };
}

export interface HeaderLook {
  title: string;
  arrow: string;
  pageOnly: boolean;
}

export function headerLook(key: ColumnKey, paged: boolean, columnSort: ColumnSort | null, querySort: ServerSort): HeaderLook {
  const column = columnWord(key);
  const active = shownSort(paged, columnSort, querySort);
  if (!active || active.key !== key) return { title: t("sort.by", { column }), arrow: "", pageOnly: false };
  const asc = active.dir === "asc";
  if (paged && pageOnlySort(columnSort, querySort)) return { title: t("sort.pageOnly", { column }), arrow: asc ? "△" : "▽", pageOnly: true };
  if (paged) return { title: t("sort.allMatching", { column }), arrow: asc ? "▲" : "▼", pageOnly: false };
  return { title: t("sort.sorted", { column }), arrow: asc ? "▲" : "▼", pageOnly: false };
}
