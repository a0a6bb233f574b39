/**
 * Marks for the start-up, bridge and scrolling benchmark (`scripts/bench`). The window offers the
 * `bkfbench` message handler only when started for a benchmark; otherwise every call here does
 * nothing.
 */
interface BenchHandler {
  postMessage(text: string): Promise<unknown>;
}

function handler(): BenchHandler | undefined {
  if (typeof window === "undefined") return undefined;
  const handlers = (window as unknown as { webkit?: { messageHandlers?: Record<string, BenchHandler> } }).webkit?.messageHandlers;
  return handlers?.bkfbench;
}

export const benching = (): boolean => handler() !== undefined;

export function benchMark(name: string, value = ""): void {
  void handler()?.postMessage(value ? `${name} ${value}` : name);
}

/** Which benchmark the window was started for ("start", "idle", "session"); the window answers every mark with it. */
export async function benchKind(): Promise<string> {
  const kind = await handler()?.postMessage("kind");
  return typeof kind === "string" && kind !== "" ? kind : "start";
}

export const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

/** Frame times while `el` scrolls end to end by `step` pixels a frame: the longest, and the 95th percentile. */
export async function scrollFrames(el: HTMLElement, step: number): Promise<{ longest: number; p95: number }> {
  el.scrollTop = 0;
  await frame();
  let last = await frame();
  const frames: number[] = [];
  while (el.scrollTop + el.clientHeight < el.scrollHeight) {
    el.scrollTop += step;
    const now = await frame();
    frames.push(now - last);
    last = now;
  }
  frames.sort((a, b) => a - b);
  return { longest: frames.at(-1) ?? 0, p95: frames[Math.floor(frames.length * 0.95)] ?? 0 };
}

/** The middle of `values`, the upper one of an even count. */
export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}
