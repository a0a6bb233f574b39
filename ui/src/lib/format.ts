/** Formatting helpers shared by every view, in the page's language. */
import { locale, t, type MessageId } from "../i18n/i18n";

const UNITS = ["B", "KiB", "MiB", "GiB", "TiB"] as const;

// Intl's formatters are costly to make: one per language and shape, kept.
const formatters = new Map<string, Intl.NumberFormat>();
function numberFormat(places: number | null): Intl.NumberFormat {
  const tag = locale.value;
  const key = `${tag}/${places}`;
  let format = formatters.get(key);
  if (!format) {
    // Sizes are written without grouping ("1023 B"), counts with it ("1,234").
    format = new Intl.NumberFormat(tag, places === null ? {} : { minimumFractionDigits: places, maximumFractionDigits: places, useGrouping: false });
    formatters.set(key, format);
  }
  return format;
}

export function formatBytes(bytes: number, decimals?: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return t("unit.bytes", { size: numberFormat(0).format(0), unit: t("unit.B") });
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const places = unit === 0 ? 0 : decimals ?? (value >= 100 ? 0 : 1);
  return t("unit.bytes", { size: numberFormat(places).format(Number(value.toFixed(places))), unit: t(`unit.${UNITS[unit]!}` as MessageId) });
}

const relative = new Map<string, Intl.RelativeTimeFormat>();

/**
 * "12m ago". English (and the tests' pseudo-language) keep the launcher's compact forms; other
 * languages say it as their readers do, through Intl ("vor 12 Min.").
 */
export function formatAge(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return t("age.unknown");
  const s = Math.floor(seconds);
  if (s < 1) return t("age.justNow");
  const [n, unit, id] =
    s < 60 ? [s, "second", "age.seconds"] : s < 3600 ? [Math.floor(s / 60), "minute", "age.minutes"] : s < 86_400 ? [Math.floor(s / 3600), "hour", "age.hours"] : [Math.floor(s / 86_400), "day", "age.days"];
  const tag = locale.value;
  if (tag === "en" || tag.startsWith("en-")) return t(id as "age.seconds", { n });
  let format = relative.get(tag);
  if (!format) {
    format = new Intl.RelativeTimeFormat(tag, { style: "short", numeric: "always" });
    relative.set(tag, format);
  }
  return format.format(-n, unit as Intl.RelativeTimeFormatUnit);
}

/**
 * The history's bucket as the service names it ("15 minutes"), in the page's language when it is
 * a count of minutes, hours or days; otherwise as it came.
 */
export function bucketText(bucket: string): string {
  const match = /^(\d+)\s*(minute|hour|day)s?$/i.exec(bucket.trim());
  if (!match) return bucket;
  try {
    return new Intl.NumberFormat(locale.value, { style: "unit", unit: match[2]!.toLowerCase(), unitDisplay: "long" }).format(Number(match[1]));
  } catch {
    return bucket;
  }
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
  return `${formatCount(a)} / ${formatCount(b)}`;
}

/** Thousands grouped as the page's language writes them ("1,234", "1.234"). */
export function formatCount(n: number): string {
  return numberFormat(null).format(n);
}

/**
 * Loads the language's number formatting (tens of milliseconds the first time) while the first
 * page of servers is on its way, rather than when it arrives.
 */
export function prepareLocaleFormats(): void {
  formatCount(0);
}

/** The link that opens a server in the launcher. */
export function serverLink(id: string): string {
  return `brackenfield://server/${id}`;
}
