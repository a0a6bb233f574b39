/** Marks and platform badges of a server, shared by the browser rows and the inspector head. */
import type { ServerSummary } from "../lib/types";
import { OfficialGlyph, OfflineGlyph, PadlockGlyph, PcGlyph, PlayStationGlyph, ShieldGlyph, XboxGlyph } from "./Glyphs";

export function ServerMarks({ server }: { server: Pick<ServerSummary, "official" | "passwordProtected" | "battlEye" | "online"> }) {
  return (
    <span class="marks">
      {server.official && (
        <span class="mark mark-official" title="Official server" role="img" aria-label="Official server">
          <OfficialGlyph />
        </span>
      )}
      {server.passwordProtected && (
        <span class="mark mark-password" title="Password required" role="img" aria-label="Password required">
          <PadlockGlyph />
        </span>
      )}
      {server.battlEye && (
        <span class="mark mark-battleye" title="BattlEye enabled" role="img" aria-label="BattlEye enabled">
          <ShieldGlyph />
        </span>
      )}
      {!server.online && (
        <span class="mark mark-offline" title="Not currently listed" role="img" aria-label="Not currently listed">
          <OfflineGlyph />
        </span>
      )}
    </span>
  );
}

// A Map, so that names such as "constructor" or "toString" are not found on a prototype.
const PLATFORMS = new Map([
  ["pc", { label: "PC", tint: "#9aa7b7", Glyph: PcGlyph }],
  ["xbox", { label: "Xbox", tint: "#6bad4a", Glyph: XboxGlyph }],
  ["psn", { label: "PlayStation", tint: "#6d8fd6", Glyph: PlayStationGlyph }],
]);

/** A platform's display name ("pc" is "PC"); one not known here is shown as it came. */
export function platformName(platform: string | null | undefined): string {
  if (!platform) return "Unknown";
  return PLATFORMS.get(platform)?.label ?? platform;
}

export function PlatformBadges({ platforms }: { platforms: string[] }) {
  const known = platforms.flatMap((p) => {
    const badge = PLATFORMS.get(p);
    return badge ? [{ p, ...badge }] : [];
  });
  if (known.length === 0) return null;
  return (
    <span class="badges">
      {known.map(({ p, label, tint, Glyph }, i) => {
        return (
          <span key={`${p}-${i}`} class="badge" title={label} aria-label={label} role="img" style={{ color: tint }}>
            <Glyph size={14} />
          </span>
        );
      })}
    </span>
  );
}
