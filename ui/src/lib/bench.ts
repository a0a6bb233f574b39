/**
 * Marks for the start-up, bridge and scrolling benchmark (`scripts/bench`). The window offers the
 * `bkfbench` message handler only when started for a benchmark; otherwise every call here does
 * nothing.
 */
interface BenchHandler {
  postMessage(text: string): void;
}

function handler(): BenchHandler | undefined {
  if (typeof window === "undefined") return undefined;
  const handlers = (window as unknown as { webkit?: { messageHandlers?: Record<string, BenchHandler> } }).webkit?.messageHandlers;
  return handlers?.bkfbench;
}

export const benching = (): boolean => handler() !== undefined;

export function benchMark(name: string, value = ""): void {
  handler()?.postMessage(value ? `${name} ${value}` : name);
}

export const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

/** The longest frame while the element scrolls from top to bottom, `step` pixels a frame. */
export async function longestScrollFrame(el: HTMLElement, step: number): Promise<number> {
  el.scrollTop = 0;
  await frame();
  let last = await frame();
  let longest = 0;
  while (el.scrollTop + el.clientHeight < el.scrollHeight) {
    el.scrollTop += step;
    const now = await frame();
    longest = Math.max(longest, now - last);
    last = now;
  }
  return longest;
}

/** The middle of `values`, the upper one of an even count. */
export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}
