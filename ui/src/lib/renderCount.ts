/**
 * Counts a view's renders when a test asks for it (by setting `__bkfRenders` to an object before
 * the page loads); otherwise one property read. A view that redraws on every clock tick while
 * nothing it shows changed costs the idle window its CPU.
 */
export function countRender(view: string): void {
  const counts = (globalThis as { __bkfRenders?: Record<string, number> }).__bkfRenders;
  if (counts) counts[view] = (counts[view] ?? 0) + 1;
}
