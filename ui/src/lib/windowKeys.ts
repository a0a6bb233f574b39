/**
 * The keys the window answers wherever the keyboard is, in one map that says which part owns
 * each: the browser's search (Ctrl+F), the window's zoom, and Escape for the floating inspector.
 * A key that a field, a list or a picker uses itself (its handler prevents the default) is
 * theirs, and never reaches this map; Escape inside a text field is the field's.
 */
import type { ZoomAction } from "./commandClient";
import { zoomActionOf } from "./zoomKeys";

export type WindowKey = { owner: "browser"; action: "find" } | { owner: "window"; action: ZoomAction } | { owner: "inspector"; action: "dismiss" };

export interface KeyPress {
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  key: string;
  code: string;
  defaultPrevented: boolean;
  /** The keyboard is in a text field, a list box or a text area. */
  inField: boolean;
}

export function windowKeyOf(e: KeyPress): WindowKey | null {
  if (e.defaultPrevented) return null;
  if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") return { owner: "browser", action: "find" };
  const zoom = zoomActionOf(e);
  if (zoom) return { owner: "window", action: zoom };
  if (e.key === "Escape" && !e.ctrlKey && !e.metaKey && !e.altKey && !e.inField) return { owner: "inspector", action: "dismiss" };
  return null;
}
