/**
 * The server table's columns and how they give way in a narrow view: the name column shrinks
 * first, down to its minimum; then whole columns fold away, least useful first, so every
 * column still shown is whole and the row never scrolls sideways.
 */
export type TableColumn = "name" | "marks" | "players" | "queue" | "ping" | "region" | "mods" | "platform";

/** Fixed widths in pixels; the name column takes what is left, at least its minimum. */
const WIDTHS: Record<Exclude<TableColumn, "name">, number> = { marks: 58, players: 76, queue: 62, ping: 54, region: 88, mods: 56, platform: 72 };
export const NAME_MIN_WIDTH = 170;
export const COLUMN_GAP = 12;
/** Padding at both ends of a row. */
export const ROW_PADDING = 12;

export const ALL_COLUMNS: readonly TableColumn[] = ["name", "marks", "players", "queue", "ping", "region", "mods", "platform"];
/**
 * The order columns fold in. The region is named by the ping beside it, the mod count and
 * the platforms are in the inspector and the toolbar's filters, and the queue matters only on
 * full servers; name, marks, players and ping always stay.
 */
export const FOLD_ORDER: readonly TableColumn[] = ["region", "mods", "platform", "queue"];

/** The widths a language's headers need where they are wider than the column's own. */
export type HeaderWidths = Partial<Record<TableColumn, number>>;

function fixedWidth(column: Exclude<TableColumn, "name">, headers: HeaderWidths): number {
  return Math.max(WIDTHS[column], Math.ceil(headers[column] ?? 0));
}

function widthOf(columns: readonly TableColumn[], headers: HeaderWidths): number {
  const fixed = columns.reduce((sum, c) => sum + (c === "name" ? NAME_MIN_WIDTH : fixedWidth(c, headers)), 0);
  return fixed + COLUMN_GAP * (columns.length - 1) + 2 * ROW_PADDING;
}

export interface ColumnLayout {
  columns: TableColumn[];
  /** The CSS grid template for the header and every row. */
  template: string;
}

/**
 * The columns shown in a table `width` pixels wide (its rows' width, scroll bar excluded). A
 * column is at least as wide as its header in the language shown: a header is never cut.
 */
export function columnLayout(width: number, headers: HeaderWidths = {}): ColumnLayout {
  let columns = [...ALL_COLUMNS];
  for (const fold of FOLD_ORDER) {
    if (widthOf(columns, headers) <= width) break;
    columns = columns.filter((c) => c !== fold);
  }
  const template = columns.map((c) => (c === "name" ? `minmax(${NAME_MIN_WIDTH}px, 1fr)` : `${fixedWidth(c, headers)}px`)).join(" ");
  return { columns, template };
}
