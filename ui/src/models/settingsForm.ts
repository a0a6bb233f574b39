import type { Settings } from "../lib/types";
import { t } from "../i18n/i18n";
import { errorText } from "../lib/errorText";

/** The page is changed when a working copy exists and differs from the saved settings. */
export function settingsChanged(working: Settings | null, saved: Settings | null): boolean {
  if (!working || !saved) return false;
  return (
    working.perPage !== saved.perPage ||
    working.autoRefresh !== saved.autoRefresh ||
    working.refreshIntervalSecs !== saved.refreshIntervalSecs ||
    working.discordPresence !== saved.discordPresence
  );
}

/** A number field's text as the member's value: empty or invalid gives 0. */
export function numberFromField(text: string): number {
  const n = Number(text);
  return text.trim() === "" || !Number.isFinite(n) ? 0 : n;
}

/** The text shown when a save fails. */
export function saveErrorText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null && "kind" in failure) return errorText(failure as { kind: string; message: string });
  return t("settings.saveFailed");
}
