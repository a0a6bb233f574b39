/** Formatting helpers shared by every view. */

const UNITS = ["B", "KiB", "MiB", "GiB", "TiB"] as const;

export function formatBytes(bytes: number, decimals?: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const places = unit === 0 ? 0 : decimals ?? (value >= 100 ? 0 : 1);
  return `${value.toFixed(places)} ${UNITS[unit]}`;
}

export function formatAge(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "unknown";
  const s = Math.floor(seconds);
  if (s < 1) return "just now";
  if (s < 60) return `${s}s ago`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.floor(h / 24)}d ago`;
}

/** Age of an epoch-seconds time against `nowMs` (milliseconds). */
export function formatAgeSince(epochSeconds: number, nowMs: number): string {
  return formatAge(nowMs / 1000 - epochSeconds);
}

export function titleCaseId(id: string | null | undefined): string {
  if (!id) return "—";
  const pieces = id.split(/[_-]/).filter((p) => p.length > 0);
  return pieces.map((p) => p.charAt(0).toUpperCase() + p.slice(1)).join(" ");
}

export function collapseSpaces(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

export function formatRatio(a: number, b: number): string {
  return `${a} / ${b}`;
}

let counts: Intl.NumberFormat | undefined;

/** Thousands grouped by the user's locale. */
export function formatCount(n: number): string {
  counts ??= new Intl.NumberFormat();
  return counts.format(n);
}

/**
 * Loads the locale's number formatting (tens of milliseconds the first time) while the first
 * page of servers is on its way, rather than when it arrives.
 */
export function prepareLocaleFormats(): void {
  formatCount(0);
}

/** The link that opens a server in the launcher. */
export function serverLink(id: string): string {
  return `brackenfield://server/${id}`;
}
