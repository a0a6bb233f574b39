import type { Settings } from "../lib/types";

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
  if (typeof failure === "object" && failure !== null && "message" in failure) return String((failure as { message: unknown }).message);
  return "Could not save settings.";
}
