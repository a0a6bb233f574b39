/** A fake of the native client for unit tests: every call is recorded and answered by a handler or held open. */
import { createCommandClient, type CommandClient, type NativeChannel } from "../../src/lib/commandClient";
import type { Environment } from "../../src/models/environment";

export interface Call {
  name: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(value: unknown): void;
}

export class FakeNative implements NativeChannel {
  calls: Call[] = [];
  /** Answers by command name; a missing handler leaves the call pending. */
  handlers: Record<string, (args: Record<string, unknown>) => unknown> = {};

  invoke(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    return new Promise((resolve, reject) => {
      this.calls.push({ name, args, resolve, reject });
      const handler = this.handlers[name];
      if (handler) {
        try {
          resolve(handler(args));
        } catch (e) {
          reject(e);
        }
      }
    });
  }
  window(): Promise<unknown> {
    return Promise.resolve(null);
  }
  named(name: string): Call[] {
    return this.calls.filter((c) => c.name === name);
  }
}

export function fakeClient(): { native: FakeNative; client: CommandClient } {
  const native = new FakeNative();
  return { native, client: createCommandClient(native) };
}

/** Timers driven by hand. */
export class FakeEnvironment implements Environment {
  time = 1_700_000_000_000;
  hidden = false;
  private timers: { id: number; at: number; every: number | null; fn: () => void }[] = [];
  private nextId = 1;

  now(): number {
    return this.time;
  }
  setTimeout(fn: () => void, ms: number): unknown {
    const id = this.nextId++;
    this.timers.push({ id, at: this.time + ms, every: null, fn });
    return id;
  }
  clearTimeout(handle: unknown): void {
    this.timers = this.timers.filter((t) => t.id !== handle);
  }
  setInterval(fn: () => void, ms: number): unknown {
    const id = this.nextId++;
    this.timers.push({ id, at: this.time + ms, every: ms, fn });
    return id;
  }
  clearInterval(handle: unknown): void {
    this.clearTimeout(handle);
  }
  /** Timers still set, intervals included. */
  get pending(): number {
    return this.timers.length;
  }
  isHidden(): boolean {
    return this.hidden;
  }
  private visibilityListeners = new Set<() => void>();
  onVisibilityChange(fn: () => void): () => void {
    this.visibilityListeners.add(fn);
    return () => this.visibilityListeners.delete(fn);
  }
  /** Hides or shows the page, as minimising and restoring the window does. */
  setHidden(hidden: boolean): void {
    this.hidden = hidden;
    for (const fn of [...this.visibilityListeners]) fn();
  }
  /** Moves time forward, running every timer that falls due. */
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const due = this.timers.filter((t) => t.at <= end).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      this.time = due.at;
      if (due.every === null) this.timers = this.timers.filter((t) => t !== due);
      else due.at += due.every;
      due.fn();
    }
    this.time = end;
  }
}

export const flush = () => new Promise((r) => setTimeout(r, 0));

export function server(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    name: `Server ${id}`,
    scenarioId: "",
    scenarioName: "",
    scenarioThumbnailUrl: null,
    gameVersion: "",
    official: false,
    passwordProtected: false,
    battlEye: false,
    crossPlay: false,
    players: 10,
    maxPlayers: 64,
    queue: 0,
    queueMax: 0,
    pingSiteId: null,
    region: null,
    platform: "pc",
    platforms: ["pc"],
    modCount: 0,
    online: true,
    firstSeen: null,
    lastSeen: null,
    analytics: null,
    joinUrl: null,
    ...extra,
  };
}
