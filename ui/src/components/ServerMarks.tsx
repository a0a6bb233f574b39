/** Marks and platform badges of a server, shared by the browser rows and the inspector head. */
import type { ServerSummary } from "../lib/types";
import { OfficialGlyph, OfflineGlyph, PadlockGlyph, PcGlyph, PlayStationGlyph, ShieldGlyph, XboxGlyph } from "./Glyphs";
import { t, type MessageId } from "../i18n/i18n";

export function ServerMarks({ server }: { server: Pick<ServerSummary, "official" | "passwordProtected" | "battlEye" | "online"> }) {
  return (
    <span class="marks">
      {server.official && (
        <span class="mark mark-official" title={t("mark.official")} role="img" aria-label={t("mark.official")}>
          <OfficialGlyph />
        </span>
      )}
      {server.passwordProtected && (
        <span class="mark mark-password" title={t("mark.password")} role="img" aria-label={t("mark.password")}>
          <PadlockGlyph />
        </span>
      )}
      {server.battlEye && (
        <span class="mark mark-battleye" title={t("mark.battleye")} role="img" aria-label={t("mark.battleye")}>
          <ShieldGlyph />
        </span>
      )}
      {!server.online && (
        <span class="mark mark-offline" title={t("mark.offline")} role="img" aria-label={t("mark.offline")}>
          <OfflineGlyph />
        </span>
      )}
    </span>
  );
}

// A Map, so that names such as "constructor" or "toString" are not found on a prototype.
const PLATFORMS = new Map([
  ["pc", { id: "platform.pc", tint: "#9aa7b7", Glyph: PcGlyph }],
  ["xbox", { id: "platform.xbox", tint: "#6bad4a", Glyph: XboxGlyph }],
  ["psn", { id: "platform.psn", tint: "#6d8fd6", Glyph: PlayStationGlyph }],
]);

/** A platform's display name ("pc" is "PC"); one not known here is shown as it came. */
export function platformName(platform: string | null | undefined): string {
  if (!platform) return t("platform.unknown");
  const known = PLATFORMS.get(platform);
  return known ? t(known.id as MessageId) : platform;
}

export function PlatformBadges({ platforms }: { platforms: string[] }) {
  const known = platforms.flatMap((p) => {
    const badge = PLATFORMS.get(p);
    return badge ? [{ p, ...badge }] : [];
  });
  if (known.length === 0) return null;
  return (
    <span class="badges">
      {known.map(({ p, id, tint, Glyph }, i) => {
        const label = t(id as MessageId);
        return (
          <span key={`${p}-${i}`} class="badge" title={label} aria-label={label} role="img" style={{ color: tint }}>
            <Glyph size={14} />
          </span>
        );
      })}
    </span>
  );
}
