/**
 * The long session of the window benchmark (`bench/window.py`): an evening of use, in rounds, each
 * marked with what the page holds after it (nodes, listeners on the window and the document,
 * timers, charts), so that whatever grows with the number of actions shows. The benchmark reads
 * the processes' memory at each mark. The first round warms up.
 */
import { benchMark, frame } from "./lib/bench";
import type { HistoryRange } from "./lib/types";
import type { AppModel } from "./models/appModel";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const RANGES: HistoryRange[] = ["sixHours", "oneDay", "threeDays", "oneWeek", "oneMonth", "threeMonths", "oneYear", "all"];
const SEARCHES = ["wolf", "eu", "conflict", "game master", "pvp", "1", "us east", "zz", "", "ops", "a", "life", "rp", ""];

export const ROUNDS = 10;

let listeners = 0;
const pendingTimeouts = new Set<number>();
const intervals = new Set<number>();

/**
 * Counts what lives on: listeners added to the window and the document and not removed, timeouts
 * not yet run, intervals not cleared. Installed before the application starts.
 */
export function countLiveHandles(): void {
  const seen = new WeakMap<EventTarget, Set<string>>();
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const keyOf = (type: string, listener: unknown, options: unknown) =>
    `${type}|${typeof options === "boolean" ? options : !!(options as { capture?: boolean } | undefined)?.capture}|${listenerId(listener)}`;
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    if (this === window || this === document) {
      const keys = seen.get(this) ?? new Set<string>();
      seen.set(this, keys);
      const key = keyOf(type, listener, options);
      if (!keys.has(key)) {
        keys.add(key);
        listeners++;
      }
    }
    return add.call(this, type, listener, options);
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    if (this === window || this === document) {
      const key = keyOf(type, listener, options);
      if (seen.get(this)?.delete(key)) listeners--;
    }
    return remove.call(this, type, listener, options);
  };
  const setTimeoutOf = window.setTimeout.bind(window);
  const clearTimeoutOf = window.clearTimeout.bind(window);
  const setIntervalOf = window.setInterval.bind(window);
  const clearIntervalOf = window.clearInterval.bind(window);
  window.setTimeout = ((fn: TimerHandler, ms?: number, ...rest: unknown[]) => {
    const id: number = setTimeoutOf(
      (...args: unknown[]) => {
        pendingTimeouts.delete(id);
        if (typeof fn === "function") fn(...args);
      },
      ms,
      ...rest,
    );
    pendingTimeouts.add(id);
    return id;
  }) as typeof window.setTimeout;
  window.clearTimeout = ((id?: number) => {
    if (id !== undefined) pendingTimeouts.delete(id);
    clearTimeoutOf(id);
  }) as typeof window.clearTimeout;
  window.setInterval = ((fn: TimerHandler, ms?: number, ...rest: unknown[]) => {
    const id = setIntervalOf(fn, ms, ...rest);
    intervals.add(id);
    return id;
  }) as typeof window.setInterval;
  window.clearInterval = ((id?: number) => {
    if (id !== undefined) intervals.delete(id);
    clearIntervalOf(id);
  }) as typeof window.clearInterval;
}

const ids = new WeakMap<object, number>();
let nextId = 1;
function listenerId(listener: unknown): number {
  if (typeof listener !== "object" && typeof listener !== "function") return 0;
  if (listener === null) return 0;
  let id = ids.get(listener);
  if (id === undefined) ids.set(listener, (id = nextId++));
  return id;
}

function key(target: EventTarget, name: string, type: "keydown" | "keyup" = "keydown"): void {
  target.dispatchEvent(new KeyboardEvent(type, { key: name, bubbles: true, cancelable: true }));
}

async function until(ready: () => boolean, ms = 2000): Promise<void> {
  for (const end = performance.now() + ms; !ready() && performance.now() < end; ) await frame();
}

const list = () => document.querySelector<HTMLElement>("[role='listbox'].rows");

async function oneRound(app: AppModel, round: number): Promise<void> {
  if (app.view.value !== "browse") app.showView("browse");
  await until(() => !!list());
  // 100 selections: 50 by the keyboard, up and down the list, 50 by the mouse.
  for (let i = 0; i < 50; i++) {
    const rows = list();
    if (!rows) break;
    rows.focus();
    const name = i % 10 < 7 ? "ArrowDown" : "ArrowUp";
    key(rows, name);
    key(rows, name, "keyup");
    await frame();
  }
  for (let i = 0; i < 50; i++) {
    const shown = document.querySelectorAll<HTMLElement>("[role='listbox'].rows .row");
    shown[(i * 7 + round) % Math.max(1, shown.length)]?.click();
    await frame();
  }
  // 20 searches and filter changes.
  const search = document.querySelector<HTMLInputElement>("input[type='search']");
  for (let i = 0; i < 14 && search; i++) {
    search.value = SEARCHES[(i + round) % SEARCHES.length]!;
    search.dispatchEvent(new Event("input", { bubbles: true }));
    await sleep(40);
  }
  for (let i = 0; i < 6; i++) {
    const chips = document.querySelectorAll<HTMLButtonElement>("button.chip");
    chips[i % Math.max(1, chips.length)]?.click();
    await sleep(40);
  }
  await app.browse.clearFilters();
  await until(() => document.querySelectorAll("[role='listbox'].rows .row").length > 0);
  // 10 inspector opens, with the history chart in every range.
  for (let i = 0; i < 10; i++) {
    const shown = document.querySelectorAll<HTMLElement>("[role='listbox'].rows .row");
    shown[(i * 3 + round) % Math.max(1, shown.length)]?.click();
    for (const range of RANGES) {
      app.inspector.setHistoryRange(range);
      await until(() => app.inspector.serverHistory.value !== null, 1000);
      await frame();
    }
  }
  // 10 favourite toggles, by the list's key.
  for (let i = 0; i < 10; i++) {
    const rows = list();
    if (!rows) break;
    rows.focus();
    key(rows, "ArrowDown");
    key(rows, "ArrowDown", "keyup");
    key(rows, "f");
    await sleep(20);
  }
  // 5 view and language switches.
  for (const view of ["favorites", "recent", "settings", "browse"] as const) {
    app.showView(view);
    await sleep(150);
  }
  await app.settings.chooseLanguage(round % 2 === 0 ? "de" : null).catch(() => undefined);
  await sleep(150);
}

/** What the page holds now, for the round's mark. */
function holdings(): string {
  return [document.getElementsByTagName("*").length, listeners, pendingTimeouts.size, intervals.size, document.querySelectorAll("svg.chart").length].join(" ");
}

export async function runSession(app: AppModel): Promise<void> {
  await until(() => document.querySelectorAll(".row").length > 0, 30_000);
  benchMark("rows");
  await sleep(1500);
  benchMark("settled");
  for (let round = 1; round <= ROUNDS; round++) {
    await oneRound(app, round);
    // Let the last answers land and the page rest before it is read: the engine collects its
    // garbage and gives freed memory back on timers of its own, a few seconds after the work.
    await sleep(5000);
    benchMark("round", `${round} ${holdings()}`);
  }
  // The language the run started with.
  await app.settings.chooseLanguage(null).catch(() => undefined);
  benchMark("done");
}
