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
} from "./types";

/** The event the native side fires for a server link given to the running launcher. */
export const LINK_EVENT = "bkf:link";

/** Window-shell requests the page may make. */
export type WindowAction = "minimize" | "toggleMaximize" | "close" | "startDragging";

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
  rememberView(view: RememberedView): Promise<unknown>;
  /** Server links given to the running launcher; returns the unsubscription. */
  onLink(handler: (link: OpenedLink) => void): () => void;
  windowAction(action: WindowAction): Promise<unknown>;
}

/** An envelope is used as it is; anything else becomes kind "unknown" with its text. */
export function toCommandError(value: unknown): CommandError {
  if (typeof value === "object" && value !== null) {
    const v = value as Record<string, unknown>;
    if (typeof v.kind === "string" && typeof v.message === "string") return { kind: v.kind, message: v.message };
  }
  return { kind: "unknown", message: String(value) };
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
    rememberView: (view) => call("remember_view", { view }),
    onLink(handler) {
      // The native side fires this event on the page's window; elsewhere (tests) there is none.
      if (typeof window === "undefined") return () => undefined;
      const listener = (event: Event) => handler((event as CustomEvent<OpenedLink>).detail);
      window.addEventListener(LINK_EVENT, listener);
      return () => window.removeEventListener(LINK_EVENT, listener);
    },
    windowAction: (action) => native.window(action),
  };
}

/** The bridge of the window this page runs in. */
export function windowBridge(): Bridge {
  const native = window.__bkf;
  if (!native) throw new Error("the launcher bridge is missing");
  return createBridge(native);
}
