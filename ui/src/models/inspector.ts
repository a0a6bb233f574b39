/** Pure rules of the server inspector: chart geometry, readiness sentence, invite detection, pictures. */
import { formatBytes } from "../lib/format";
import type { HistoryRange, ModReadiness, PingResult, ServerHistoryPoint } from "../lib/types";

/** Settings of the interface: hosts it trusts. */
export const SCENARIO_IMAGE_HOST = BKF_BUILD.thumbnailHost;
export const DISCORD_INVITE_HOST = new URL(BKF_BUILD.discordInviteOrigin).host;
const DISCORD_WEB_HOSTS = ["discord.com", "discordapp.com"];

export const RANGES: { value: HistoryRange; label: string }[] = [
  { value: "sixHours", label: "6h" },
  { value: "oneDay", label: "24h" },
  { value: "oneWeek", label: "7d" },
  { value: "oneMonth", label: "30d" },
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
  if (!r.available) return r.message ?? "Installed mods could not be checked.";
  if (r.required === 0) return "No mods required.";
  if (r.missing === 0 && r.outdated === 0) return `All ${r.required} mods installed and up to date.`;
  let text: string;
  if (r.missing > 0 && r.outdated > 0) text = `${r.missing} missing and ${r.outdated} out of date of ${r.required} mods`;
  else if (r.missing > 0) text = `${r.missing} of ${r.required} mods missing`;
  else text = `${r.outdated} of ${r.required} mods out of date`;
  if (r.missing > 0) {
    if (r.missingBytes > 0) {
      const size = formatBytes(r.missingBytes, 2);
      text += r.unresolvedMods > 0 ? `, at least ${size} to download` : `, ${size} to download`;
    } else if (r.unresolvedMods > 0) {
      text += ", download size unknown";
    }
  }
  return `${text}. ${r.missing > 0 ? "Arma Reforger downloads these when you join." : "Arma Reforger updates these when you join."}`;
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
  if (loading && !ping) return { key: "Ping", value: "…", title: "", muted: false };
  if (!ping || !ping.summary) return { key: "Ping", value: "—", title: ping?.message ?? "Not measured.", muted: true };
  const s = ping.summary;
  const loss = s.sent > 0 ? Math.round(((s.sent - s.received) / s.sent) * 100) : 0;
  return { key: loss > 0 ? `Ping (${loss}% loss)` : "Ping", value: `${s.medianMs} ms`, title: `Best ${s.bestMs} ms`, muted: false };
}
