/** The status indicator's memory of the snapshot age, so its freshness text advances each second. */
import { formatAge } from "../lib/format";
import { t } from "../i18n/i18n";

export interface AgeMemory {
  value: number;
  since: number;
}

/** The same value keeps its first time; a new value replaces both. */
export function rememberAge(memory: AgeMemory | null, value: number, nowMs: number): AgeMemory {
  if (memory && memory.value === value) return memory;
  return { value, since: nowMs };
}

export function freshnessText(memory: AgeMemory, nowMs: number): string {
  return t("status.updated", { age: formatAge(memory.value + (nowMs - memory.since) / 1000) });
}
