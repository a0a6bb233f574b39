/** Texts of the favourites and recent views. */

export function missingBanner(stored: number, rows: number): string | null {
  const missing = stored - rows;
  if (missing <= 0 || rows === 0) return null;
  return `${missing} of ${stored} are not in the current server index.`;
}

export function savedFooter(stored: number, rows: number): string {
  return rows === stored ? `${rows} listed` : `${rows} listed of ${stored} saved`;
}
