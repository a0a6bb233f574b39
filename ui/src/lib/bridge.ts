/**
 * The only module that touches `window.__bkf`. One wrapper per native command; each sends an
 * object with exactly the documented keys and resolves with the command's JSON result or
 * rejects with the command's rejection value (an envelope, or the bridge's rejection string).
 */
import type {
  ApiStatus,
  CommandError,
  FleetNow,
  HistoryRange,
  InstallIdentity,
  LanguageChoice,
  LocalStateView,
  ModReadiness,
  PingResult,
  OpenedLink,
  PingSite,
  RememberedView,
  ServerDetail,
  ServerHistory,
  ServerListPage,
  ServerQuery,
  ServerSummary,
  Settings,
  StartState,
  AlertJoin,
  WatchEvent,
  WatchList,
} from "./types";

/** The event the native side fires for a server link given to the running launcher. */
export const LINK_EVENT = "bkf:link";
/** The slot alert's list changed by itself (a check, a freed slot, a watch out of time). */
export const WATCHES_EVENT = "bkf:watches";
/** A join run from a slot notification's button. */
export const ALERT_JOIN_EVENT = "bkf:join";
/** Another launcher changed the stored state: what it holds now. */
export const STATE_EVENT = "bkf:state";

/** Window-shell requests the page may make. */
export type WindowAction = "minimize" | "toggleMaximize" | "close" | "startDragging" | ZoomAction;
export type ZoomAction = "zoomIn" | "zoomOut" | "zoomReset";

/** What the window shell provides before any page script runs. */
export interface NativeBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  window(action: WindowAction): Promise<unknown>;
}

declare global {
  interface Window {
    __bkf?: NativeBridge;
  }
}

/** The typed command interface the rest of the page uses. */
export interface Bridge {
  listServers(query: ServerQuery): Promise<ServerListPage>;
  getServer(id: string): Promise<ServerDetail>;
  getServers(ids: string[]): Promise<ServerSummary[]>;
  getServerHistory(id: string, range: HistoryRange): Promise<ServerHistory>;
  getModReadiness(id: string): Promise<ModReadiness>;
  pingServer(id: string): Promise<PingResult>;
  pingRegions(): Promise<Record<string, PingResult>>;
  getFleetNow(): Promise<FleetNow>;
  listPingSites(): Promise<PingSite[]>;
  getStatus(): Promise<ApiStatus>;
  joinServer(id: string, name: string): Promise<unknown>;
  launchGame(): Promise<unknown>;
  openServerPage(id: string): Promise<unknown>;
  openDiscordInvite(code: string): Promise<unknown>;
  getLocalState(): Promise<LocalStateView>;
  toggleFavorite(id: string): Promise<boolean>;
  updateSettings(settings: Settings): Promise<Settings>;
  clearHistory(): Promise<unknown>;
  isDebugMode(): Promise<boolean>;
  getInstallIdentity(): Promise<InstallIdentity>;
  /** What the last run left: the view and the last first page of the list. */
  getStartState(): Promise<StartState>;
  /** The language chosen in Settings (null: the desktop's) and the desktop's own, as shipped languages. */
  getLanguage(): Promise<LanguageChoice>;
  setLanguage(language: string | null): Promise<LanguageChoice>;
  rememberView(view: RememberedView): Promise<unknown>;
  /** Watches a full server until a slot frees, for `minutes`. */
  watchServer(id: string, name: string, minutes: number): Promise<WatchList>;
  cancelWatch(id: string): Promise<WatchList>;
  listWatches(): Promise<WatchList>;
  /** Server links given to the running launcher; returns the unsubscription. */
  onLink(handler: (link: OpenedLink) => void): () => void;
  onWatches(handler: (event: WatchEvent) => void): () => void;
  onAlertJoin(handler: (join: AlertJoin) => void): () => void;
  /** The stored state as another launcher left it (favourites, recents, history, settings). */
  onStateChanged(handler: (state: LocalStateView) => void): () => void;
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
function onNativeEvent<T>(name: string, handler: (detail: T) => void): () => void {
  if (typeof window === "undefined") return () => undefined;
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}

export function createBridge(native: NativeBridge): Bridge {
  const call = <T>(name: string, args: Record<string, unknown> = {}) => native.invoke(name, args) as Promise<T>;
  return {
    listServers: (query) => call("list_servers", { query }),
    getServer: (id) => call("get_server", { id }),
    getServers: (ids) => call("get_servers", { ids }),
    getServerHistory: (id, range) => call("get_server_history", { id, range }),
    getModReadiness: (id) => call("get_mod_readiness", { id }),
    pingServer: (id) => call("ping_server", { id }),
    pingRegions: () => call("ping_regions"),
    getFleetNow: () => call("get_fleet_now"),
    listPingSites: () => call("list_ping_sites"),
    getStatus: () => call("get_status"),
    joinServer: (id, name) => call("join_server", { id, name }),
    launchGame: () => call("launch_game"),
    openServerPage: (id) => call("open_server_page", { id }),
    openDiscordInvite: (code) => call("open_discord_invite", { code }),
    getLocalState: () => call("get_local_state"),
    toggleFavorite: (id) => call("toggle_favorite", { id }),
    updateSettings: (settings) => call("update_settings", { settings }),
    clearHistory: () => call("clear_history"),
    isDebugMode: () => call("is_debug_mode"),
    getInstallIdentity: () => call("get_install_identity"),
    getStartState: () => call("get_start_state"),
    getLanguage: () => call("get_language"),
    setLanguage: (language) => call("set_language", { language }),
    rememberView: (view) => call("remember_view", { view }),
    watchServer: (id, name, minutes) => call("watch_server", { id, name, minutes }),
    cancelWatch: (id) => call("cancel_watch", { id }),
    listWatches: () => call("list_watches"),
    onLink: (handler) => onNativeEvent(LINK_EVENT, handler),
    onWatches: (handler) => onNativeEvent(WATCHES_EVENT, handler),
    onAlertJoin: (handler) => onNativeEvent(ALERT_JOIN_EVENT, handler),
    onStateChanged: (handler) => onNativeEvent(STATE_EVENT, handler),
    windowAction: (action) => native.window(action),
  };
}

/** The bridge of the window this page runs in. */
export function windowBridge(): Bridge {
  const native = window.__bkf;
  if (!native) throw new Error("the launcher bridge is missing");
  return createBridge(native);
}
