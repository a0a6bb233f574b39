/** The server browser's rules, apart from any drawing. */
import type { ServerQuery } from "../lib/types";
import { t } from "../i18n/i18n";

export const INITIAL_QUERY: ServerQuery = {
  search: "",
  sort: "players",
  region: null,
  platform: null,
  official: null,
  hasMods: null,
  battleye: null,
  locked: null,
  includeOffline: false,
  minPlayers: 0,
  page: 1,
  perPage: 100,
};

/** Every filter back to its initial value; the server-side sort and the page size stay. */
export function clearedFilters(): Partial<ServerQuery> {
  const { sort: _sort, page: _page, perPage: _perPage, ...filters } = INITIAL_QUERY;
  return filters;
}

/** Whether two queries ask for the same first page. */
export function sameListQuery(a: ServerQuery, b: ServerQuery): boolean {
  return (Object.keys(INITIAL_QUERY) as (keyof ServerQuery)[]).every((key) => key === "page" || a[key] === b[key]);
}

export function filtersActive(q: ServerQuery): boolean {
  return (
    q.search.trim() !== "" ||
    q.region !== null ||
    q.platform !== null ||
    q.official !== null ||
    q.hasMods !== null ||
    q.battleye !== null ||
    q.locked !== null ||
    q.includeOffline ||
    q.minPlayers > 0
  );
}

/** The minimum-players field's text as the number sent. */
export function minPlayersFromInput(text: string): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n)) return 0;
  return Math.max(0, Math.trunc(n));
}

export function filterBannerText(hidden: number): string {
  return t("filter.hiddenBanner", { n: hidden });
}

/** A three-state filter chip's next value: any, then on, then off. */
export function nextChipValue(value: boolean | null): boolean | null {
  return value === null ? true : value ? false : null;
}

/**
 * The rate-limit banner's words: when the service named a delay, how long is left of it (counted
 * from when the refusal came), else a plain pause.
 */
export function rateLimitText(retryAfterSecs: number | undefined, refusedAtMs: number, nowMs: number): string {
  if (retryAfterSecs === undefined) return t("rateLimit.minute");
  const left = Math.ceil((refusedAtMs + retryAfterSecs * 1000 - nowMs) / 1000);
  if (left <= 0) return t("rateLimit.now");
  return left < 90 ? t("rateLimit.seconds", { n: left }) : t("rateLimit.minutes", { n: Math.ceil(left / 60) });
}
