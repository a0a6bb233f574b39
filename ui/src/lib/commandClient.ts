/**
 * The command client: the only module that touches `window.__bkf`, the window's channel. The
 * commands themselves are the generated layer (./commands.ts, from the native command table);
 * this adds the native side's events and the window's own requests.
 */
import {
  ALERT_JOIN_EVENT,
  CARET_STEADY_EVENT,
  createCommands,
  LINK_EVENT,
  SAVED_EVENT,
  STATE_EVENT,
  WATCHES_EVENT,
  type Commands,
  type NativeEventDetails,
  type WindowAction,
} from "./commands";
import type { AlertJoin, CommandError, LocalStateView, OpenedLink, WatchEvent } from "./types";

// The events and the window's requests are declared natively, with the commands.
export { ALERT_JOIN_EVENT, CARET_STEADY_EVENT, LINK_EVENT, SAVED_EVENT, STATE_EVENT, WATCHES_EVENT, type WindowAction };
export type ZoomAction = Extract<WindowAction, `zoom${string}`>;

/** The window's channel, provided before any page script runs. */
export interface NativeChannel {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  window(action: WindowAction): Promise<unknown>;
}

declare global {
  interface Window {
    __bkf?: NativeChannel;
  }
}

/** What the page uses of the launcher: the generated commands, the native events and the window. */
export interface CommandClient extends Commands {
  /** Server links given to the running launcher; returns the unsubscription. */
  onLink(handler: (link: OpenedLink) => void): () => void;
  onWatches(handler: (event: WatchEvent) => void): () => void;
  onAlertJoin(handler: (join: AlertJoin) => void): () => void;
  /** The stored state as another launcher left it (favourites, recents, history, settings). */
  onStateChanged(handler: (state: LocalStateView) => void): () => void;
  /** Changes kept after a failed save have been written since. */
  onSaved(handler: () => void): () => void;
  onCaretSteady(handler: () => void): () => void;
  windowAction(action: WindowAction): Promise<unknown>;
}

/** An envelope is used as it is; anything else becomes kind "unknown" with its text. */
export function toCommandError(value: unknown): CommandError {
  if (typeof value === "object" && value !== null) {
    const v = value as Record<string, unknown>;
    if (typeof v.kind === "string" && typeof v.message === "string") {
      // The delay a rate limit names is kept, so the page can say when to try again.
      const after = v.retryAfterSecs;
      return typeof after === "number" && Number.isFinite(after) && after >= 0 ? { kind: v.kind, message: v.message, retryAfterSecs: after } : { kind: v.kind, message: v.message };
    }
  }
  return { kind: "unknown", message: String(value) };
}

/** An event the native side fires on the page's window; elsewhere (tests) there is none. */
function onNativeEvent<K extends keyof NativeEventDetails>(name: K, handler: (detail: NativeEventDetails[K]) => void): () => void {
  if (typeof window === "undefined") return () => undefined;
  const listener = (event: Event) => handler((event as CustomEvent<NativeEventDetails[K]>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}

export function createCommandClient(native: NativeChannel): CommandClient {
  return {
    ...createCommands((name, args) => native.invoke(name, args)),
    onLink: (handler) => onNativeEvent(LINK_EVENT, handler),
    onWatches: (handler) => onNativeEvent(WATCHES_EVENT, handler),
    onAlertJoin: (handler) => onNativeEvent(ALERT_JOIN_EVENT, handler),
    onStateChanged: (handler) => onNativeEvent(STATE_EVENT, handler),
    onSaved: (handler) => onNativeEvent(SAVED_EVENT, handler),
    onCaretSteady: (handler) => onNativeEvent(CARET_STEADY_EVENT, handler),
    windowAction: (action) => native.window(action),
  };
}

/** The command client of the window this page runs in. */
export function windowCommandClient(): CommandClient {
  const native = window.__bkf;
  if (!native) throw new Error("the launcher's channel is missing");
  return createCommandClient(native);
}
