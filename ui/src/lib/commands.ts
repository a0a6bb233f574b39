/**
 * The launcher's commands, written by tools/typegen from the native command table: do not edit.
 * One function per command, sending exactly the declared keys; each resolves with the command's
 * result and rejects with its envelope (or the dispatcher's rejection text). Then the native
 * side's events, with the detail each carries, and the window's requests.
 */

import type {
  AlertJoin,
  ApiStatus,
  FleetNow,
  HistoryRange,
  InstallIdentity,
  LanguageChoice,
  LocalStateView,
  ModReadiness,
  OpenedLink,
  PingResult,
  PingSite,
  RememberedView,
  ServerDetail,
  ServerHistory,
  ServerListPage,
  ServerQuery,
  ServerSummary,
  Settings,
  StartState,
  WatchEvent,
  WatchList,
} from "./types";

/** Sends one invocation: the window's channel, or a fake in tests. */
export type Invoke = (name: string, args: Record<string, unknown>) => Promise<unknown>;

export interface Commands {
  listServers(query: ServerQuery): Promise<ServerListPage>;
  getServer(id: string): Promise<ServerDetail>;
  getServers(ids: string[]): Promise<ServerSummary[]>;
  getServerHistory(id: string, range: HistoryRange): Promise<ServerHistory>;
  getStatus(): Promise<ApiStatus>;
  getFleetNow(): Promise<FleetNow>;
  listPingSites(): Promise<PingSite[]>;
  pingRegions(): Promise<Record<string, PingResult>>;
  pingServer(id: string): Promise<PingResult>;
  getModReadiness(id: string): Promise<ModReadiness>;
  joinServer(id: string, name: string): Promise<string>;
  launchGame(): Promise<null>;
  openServerPage(id: string): Promise<null>;
  openDiscordInvite(code: string): Promise<null>;
  getLocalState(): Promise<LocalStateView>;
  toggleFavorite(id: string): Promise<boolean>;
  updateSettings(settings: Settings): Promise<Settings>;
  clearHistory(): Promise<null>;
  getInstallIdentity(): Promise<InstallIdentity>;
  isDebugMode(): Promise<boolean>;
  getStartState(): Promise<StartState>;
  rememberView(view: RememberedView): Promise<null>;
  getLanguage(): Promise<LanguageChoice>;
  setLanguage(language: string | null): Promise<LanguageChoice>;
  watchServer(id: string, name: string, minutes: number): Promise<WatchList>;
  cancelWatch(id: string): Promise<WatchList>;
  listWatches(): Promise<WatchList>;
}

export function createCommands(invoke: Invoke): Commands {
  return {
    listServers: (query) => invoke("list_servers", { query }) as Promise<ServerListPage>,
    getServer: (id) => invoke("get_server", { id }) as Promise<ServerDetail>,
    getServers: (ids) => invoke("get_servers", { ids }) as Promise<ServerSummary[]>,
    getServerHistory: (id, range) => invoke("get_server_history", { id, range }) as Promise<ServerHistory>,
    getStatus: () => invoke("get_status", {}) as Promise<ApiStatus>,
    getFleetNow: () => invoke("get_fleet_now", {}) as Promise<FleetNow>,
    listPingSites: () => invoke("list_ping_sites", {}) as Promise<PingSite[]>,
    pingRegions: () => invoke("ping_regions", {}) as Promise<Record<string, PingResult>>,
    pingServer: (id) => invoke("ping_server", { id }) as Promise<PingResult>,
    getModReadiness: (id) => invoke("get_mod_readiness", { id }) as Promise<ModReadiness>,
    joinServer: (id, name) => invoke("join_server", { id, name }) as Promise<string>,
    launchGame: () => invoke("launch_game", {}) as Promise<null>,
    openServerPage: (id) => invoke("open_server_page", { id }) as Promise<null>,
    openDiscordInvite: (code) => invoke("open_discord_invite", { code }) as Promise<null>,
    getLocalState: () => invoke("get_local_state", {}) as Promise<LocalStateView>,
    toggleFavorite: (id) => invoke("toggle_favorite", { id }) as Promise<boolean>,
    updateSettings: (settings) => invoke("update_settings", { settings }) as Promise<Settings>,
    clearHistory: () => invoke("clear_history", {}) as Promise<null>,
    getInstallIdentity: () => invoke("get_install_identity", {}) as Promise<InstallIdentity>,
    isDebugMode: () => invoke("is_debug_mode", {}) as Promise<boolean>,
    getStartState: () => invoke("get_start_state", {}) as Promise<StartState>,
    rememberView: (view) => invoke("remember_view", { view }) as Promise<null>,
    getLanguage: () => invoke("get_language", {}) as Promise<LanguageChoice>,
    setLanguage: (language) => invoke("set_language", { language }) as Promise<LanguageChoice>,
    watchServer: (id, name, minutes) => invoke("watch_server", { id, name, minutes }) as Promise<WatchList>,
    cancelWatch: (id) => invoke("cancel_watch", { id }) as Promise<WatchList>,
    listWatches: () => invoke("list_watches", {}) as Promise<WatchList>,
  };
}

/** The event the native side fires for a server link given to the running launcher. */
export const LINK_EVENT = "bkf:link";

/** The slot alert's list changed by itself (a check, a freed slot, a watch out of time). */
export const WATCHES_EVENT = "bkf:watches";

/** A join run from a slot notification's button. */
export const ALERT_JOIN_EVENT = "bkf:join";

/** Another launcher changed the stored state: what it holds now. */
export const STATE_EVENT = "bkf:state";

/** What was kept but not yet saved has reached the disk. */
export const SAVED_EVENT = "bkf:saved";

/** The caret has stopped blinking, untouched for the desktop's timeout, in whatever phase it was. */
export const CARET_STEADY_EVENT = "bkf:caret-steady";

/** The detail each native event carries. */
export interface NativeEventDetails {
  "bkf:link": OpenedLink;
  "bkf:watches": WatchEvent;
  "bkf:join": AlertJoin;
  "bkf:state": LocalStateView;
  "bkf:saved": Record<string, never>;
  "bkf:caret-steady": Record<string, never>;
}

/** Window-shell requests the page may make. */
export type WindowAction = "minimize" | "toggleMaximize" | "close" | "startDragging" | "zoomIn" | "zoomOut" | "zoomReset";

/** The state's caps, as the native side keeps them: the page's own copies of its lists never hold more. */
export const MAX_RECENTS = 30;
export const MAX_LAUNCHES = 200;
export const MAX_FAVORITES = 10000;

/** The languages the launcher ships, by their BCP 47 tags. */
export const SHIPPED_LANGUAGES = ["en", "de", "fr", "es", "pl", "ru", "cs", "pt-BR"] as const;
export type ShippedLanguage = (typeof SHIPPED_LANGUAGES)[number];
