/** Pure rules of the server inspector: chart geometry, readiness sentence, invite detection, pictures. */
import { formatBytes } from "../lib/format";
import type { HistoryRange, ModReadiness, PingResult, ServerHistoryPoint } from "../lib/types";
import { t } from "../i18n/i18n";
import { unavailableText } from "../lib/errorText";

/** Settings of the interface: hosts it trusts. */
export const SCENARIO_IMAGE_HOST = BKF_BUILD.thumbnailHost;
export const DISCORD_INVITE_HOST = new URL(BKF_BUILD.discordInviteOrigin).host;
const DISCORD_WEB_HOSTS = ["discord.com", "discordapp.com"];

/** The history's ranges, with their short labels in the page's language. */
export const RANGES = (): { value: HistoryRange; label: string }[] => [
  { value: "sixHours", label: t("range.hours", { n: 6 }) },
  { value: "oneDay", label: t("range.hours", { n: 24 }) },
  { value: "oneWeek", label: t("range.days", { n: 7 }) },
  { value: "oneMonth", label: t("range.days", { n: 30 }) },
];

export const CHART_WIDTH = 300;
export const CHART_HEIGHT = 56;

/** Rounded to 2 decimals (halves up), in the shortest decimal form. */
function coord(v: number): string {
  const r = Math.round(v * 100 + 1e-9) / 100;
  return String(Object.is(r, -0) ? 0 : r);
}

export interface Chart {
  band: string;
  line: string;
  peak: number;
  low: number;
  mean: number;
  cap: number;
}

export function buildChart(points: ServerHistoryPoint[]): Chart | null {
  if (points.length < 2) return null;
  let peak = 0;
  for (const p of points) peak = Math.max(peak, p.max);
  const mins = points.map((p) => p.min).filter((m) => Number.isFinite(m));
  const low = mins.length > 0 ? Math.min(...mins) : 0;
  const mean = Math.round(points.reduce((s, p) => s + p.avg, 0) / points.length);
  let cap = 0;
  for (const p of points) if (p.cap > 0) cap = p.cap;
  const scale = peak === 0 ? 1 : peak;
  const last = points.length - 1;
  const x = (i: number) => coord((i / last) * CHART_WIDTH);
  const y = (v: number) => coord(CHART_HEIGHT - (v / scale) * CHART_HEIGHT);
  const top = points.map((p, i) => `${i === 0 ? "M" : "L"}${x(i)},${y(p.max)}`).join(" ");
  const bottom = points
    .map((p, i) => ({ p, i }))
    .reverse()
    .map(({ p, i }) => `L${x(i)},${y(p.min)}`)
    .join(" ");
  const line = points.map((p, i) => `${i === 0 ? "M" : "L"}${x(i)},${y(p.avg)}`).join(" ");
  return { band: `${top} ${bottom} Z`, line, peak, low, mean, cap };
}

export type ReadinessTone = "unknown" | "ready" | "action";

export function readinessTone(r: ModReadiness): ReadinessTone {
  if (!r.available) return "unknown";
  return r.missing === 0 && r.outdated === 0 ? "ready" : "action";
}

export function readinessSentence(r: ModReadiness): string {
  if (!r.available) return unavailableText(r) ?? t("readiness.unchecked");
  if (r.required === 0) return t("readiness.none");
  const counts = { missing: r.missing, outdated: r.outdated, required: r.required };
  if (r.missing === 0 && r.outdated === 0) return t("readiness.allReady", counts);
  let text: string;
  if (r.missing > 0 && r.outdated > 0) text = t("readiness.missingAndOutdated", counts);
  else if (r.missing > 0) text = t("readiness.missing", counts);
  else text = t("readiness.outdated", counts);
  if (r.missing > 0) {
    if (r.missingBytes > 0) {
      const size = formatBytes(r.missingBytes);
      text = r.unresolvedMods > 0 ? t("readiness.atLeastToDownload", { text, size }) : t("readiness.toDownload", { text, size });
    } else if (r.unresolvedMods > 0) {
      text = t("readiness.sizeUnknown", { text });
    }
  }
  return r.missing > 0 ? t("readiness.downloadsOnJoin", { text }) : t("readiness.updatesOnJoin", { text });
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const INVITE = new RegExp(
  `(?:https?://)?(?:www\\.)?(?:${escape(DISCORD_INVITE_HOST)}|(?:${DISCORD_WEB_HOSTS.map(escape).join("|")})/invite)/([A-Za-z0-9_-]{2,64})(?=$|[\\s)\\]}<>"'|,;:?!./])`,
  "i",
);

/** The first Discord invite code in a server name, letter case kept. */
export function findInviteCode(name: string | null | undefined): string | null {
  const match = INVITE.exec(name ?? "");
  return match?.[1] ?? null;
}

/** The picture URL in normalised form when it is https on exactly the scenario image host. */
export function acceptedThumbnail(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    if (parsed.protocol !== "https:" || parsed.hostname !== SCENARIO_IMAGE_HOST) return null;
    return parsed.href;
  } catch {
    return null;
  }
}

export interface PingFact {
  key: string;
  value: string;
  title: string;
  muted: boolean;
}

export function pingFact(ping: PingResult | null, loading: boolean): PingFact {
  if (loading && !ping) return { key: t("ping.key"), value: "…", title: "", muted: false };
  if (!ping || !ping.summary) return { key: t("ping.key"), value: "—", title: (ping && unavailableText(ping)) ?? t("ping.notMeasured"), muted: true };
  const s = ping.summary;
  const loss = s.sent > 0 ? Math.round(((s.sent - s.received) / s.sent) * 100) : 0;
  return { key: loss > 0 ? t("ping.keyWithLoss", { loss }) : t("ping.key"), value: t("unit.ms", { n: s.medianMs }), title: t("ping.best", { ms: s.bestMs }), muted: false };
}
