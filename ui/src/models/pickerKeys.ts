/**
 * The keys of a drop-down list (a button that opens a listbox and keeps the keyboard): which
 * option a key makes active, and what it does to the list. Kept apart from the drawing so the
 * rules can be read and tested on their own.
 */

export type PickerKey =
  | { kind: "open"; active: number }
  | { kind: "move"; active: number }
  | { kind: "choose"; active: number; close: true }
  | { kind: "close" }
  | { kind: "none" };

/** How many options one Page Up or Page Down passes. */
export const PICKER_PAGE = 10;

const clamp = (i: number, count: number) => Math.max(0, Math.min(count - 1, i));

/** What `key` does, with the list `open` or closed and `active` the active option's index. */
export function pickerKey(key: string, altKey: boolean, open: boolean, active: number, count: number): PickerKey {
  if (count === 0) return { kind: "none" };
  if (!open) {
    switch (key) {
      case "ArrowDown":
      case "ArrowUp":
      case "Enter":
      case " ":
        return { kind: "open", active: clamp(active, count) };
      case "Home":
        return { kind: "open", active: 0 };
      case "End":
        return { kind: "open", active: count - 1 };
      default:
        return { kind: "none" };
    }
  }
  switch (key) {
    case "ArrowDown":
      return { kind: "move", active: clamp(active + 1, count) };
    case "ArrowUp":
      // Alt+Up takes the active option and closes, as a native list does.
      return altKey ? { kind: "choose", active, close: true } : { kind: "move", active: clamp(active - 1, count) };
    case "Home":
      return { kind: "move", active: 0 };
    case "End":
      return { kind: "move", active: count - 1 };
    case "PageDown":
      return { kind: "move", active: clamp(active + PICKER_PAGE, count) };
    case "PageUp":
      return { kind: "move", active: clamp(active - PICKER_PAGE, count) };
    case "Enter":
    case " ":
    case "Tab":
      return { kind: "choose", active, close: true };
    case "Escape":
      return { kind: "close" };
    default:
      return { kind: "none" };
  }
}

/**
 * Type-ahead: the option whose label starts with what was typed, looking from the one after
 * `active` and around. Typing one letter again steps through the options that start with it.
 */
export function typeAhead(labels: readonly string[], active: number, typed: string): number | null {
  const wanted = typed.toLocaleLowerCase();
  if (wanted === "") return null;
  const repeated = [...wanted].every((c) => c === wanted[0]);
  const prefix = repeated ? wanted[0]! : wanted;
  // A longer prefix may still be the active option; one letter repeated moves on.
  const start = repeated ? active + 1 : active;
  for (let i = 0; i < labels.length; ++i) {
    const at = (start + i + labels.length) % labels.length;
    if (labels[at]!.toLocaleLowerCase().startsWith(prefix)) return at;
  }
  return null;
}
