/** Time and timers, injected so tests can drive them. */
export interface Environment {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  /** True while the page is hidden (a minimised window counts as hidden). */
  isHidden(): boolean;
  /** Calls `fn` each time the page is hidden or shown again; returns the unsubscription. */
  onVisibilityChange(fn: () => void): () => void;
}

export const browserEnvironment: Environment = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (h) => window.clearTimeout(h as number),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (h) => window.clearInterval(h as number),
  isHidden: () => document.visibilityState === "hidden",
  onVisibilityChange: (fn) => {
    document.addEventListener("visibilitychange", fn);
    return () => document.removeEventListener("visibilitychange", fn);
  },
};

/**
 * Intervals that belong to a model: started by its actions, all cleared when the model is
 * disposed (the model's factory registers `clearAll` as an effect's cleanup).
 */
export function intervals(env: Environment) {
  const handles: unknown[] = [];
  return {
    every(ms: number, fn: () => void): void {
      handles.push(env.setInterval(fn, ms));
    },
    clearAll(): void {
      for (const handle of handles.splice(0)) env.clearInterval(handle);
    },
  };
}
