/** Texts of the favourites and recent views. */
import { t } from "../i18n/i18n";

export function missingBanner(stored: number, rows: number): string | null {
  const missing = stored - rows;
  if (missing <= 0 || rows === 0) return null;
  return t("saved.missingBanner", { missing, stored });
}

export function savedFooter(stored: number, rows: number): string {
  return rows === stored ? t("saved.listed", { rows }) : t("saved.listedOfSaved", { rows, stored });
}
