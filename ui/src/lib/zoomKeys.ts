/** The page's zoom keys, as browsers have them: Ctrl with Plus (or =), Minus, or 0, main keys or keypad. */
import type { ZoomAction } from "./commandClient";

export function zoomActionOf(e: Pick<KeyboardEvent, "ctrlKey" | "metaKey" | "altKey" | "key" | "code">): ZoomAction | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  if (e.key === "+" || e.key === "=" || e.code === "NumpadAdd") return "zoomIn";
  if (e.key === "-" || e.key === "_" || e.code === "NumpadSubtract") return "zoomOut";
  if (e.key === "0" || e.code === "Numpad0") return "zoomReset";
  return null;
}
