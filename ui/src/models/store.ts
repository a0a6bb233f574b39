/**
 * Client state as signals, and the actions that change it. Every view is drawn from this
 * state. A store is made per page (and per test) with its bridge and its clock.
 */
import { computed, signal, batch } from "@preact/signals";

import { toCommandError, type Bridge } from "../lib/bridge";
import { prepareLocaleFormats } from "../lib/format";
import type {
  ApiStatus,
  CommandError,
  FleetNow,
  HistoryRange,
  InstallIdentity,
  LaunchRecord,
  ModReadiness,
  PingResult,
  PingSite,
  RecentServer,
  ServerDetail,
  ServerHistory,
  ServerQuery,
  ServerSummary,
  Settings,
} from "../lib/types";
import type { View } from "./view";
import { sortRows, type ColumnSort } from "./sort";

/** Time and timers, injected so tests can drive them. */
export interface Environment {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  /** True while the page is hidden (a minimised window counts as hidden). */
  isHidden(): boolean;
}

export const browserEnvironment: Environment = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (h) => window.clearTimeout(h as number),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  isHidden: () => document.visibilityState === "hidden",
};

export const MAX_RECENTS = 30;
export const MAX_LAUNCHES = 200;
export const SEARCH_DEBOUNCE_MS = 250;
export const CLOCK_MS = 1000;
export const STATUS_POLL_MS = 60_000;
export const AUTO_REFRESH_CHECK_MS = 5000;

export const INITIAL_QUERY: ServerQuery = {
  search: "",
  sort: "players",
  region: null,
  platform: null,
  official: null,
  hasMods: null,
  battleye: null,
  locked: null,
  includeOffline: false,
  minPlayers: 0,
  page: 1,
  perPage: 100,
};

/** Generation counters of the request families; an answer overtaken by a newer request is dropped. */
class Generations {
  private counters = new Map<string, number>();
  next(family: string): number {
    const n = (this.counters.get(family) ?? 0) + 1;
    this.counters.set(family, n);
    return n;
  }
  current(family: string, n: number): boolean {
    return this.counters.get(family) === n;
  }
}

export function createStore(bridge: Bridge, env: Environment = browserEnvironment) {
  const view = signal<View>("browse");
  const query = signal<ServerQuery>({ ...INITIAL_QUERY });
  const searchText = signal("");
  const pageRows = signal<ServerSummary[]>([]);
  const listLoading = signal(false);
  const firstLoadPending = signal(true);
  const listError = signal<CommandError | null>(null);
  const totalServers = signal(0);
  const totalPages = signal(0);
  const filteredOut = signal(0);
  const regionPings = signal<Record<string, PingResult>>({});
  const columnSort = signal<ColumnSort | null>(null);
  const favoriteRows = signal<ServerSummary[]>([]);
  const recentRows = signal<ServerSummary[]>([]);
  const savedListLoading = signal(false);
  const selectedId = signal<string | null>(null);
  const detail = signal<ServerDetail | null>(null);
  const detailLoading = signal(false);
  const detailError = signal<CommandError | null>(null);
  const joining = signal(false);
  const joinError = signal<CommandError | null>(null);
  const historyRange = signal<HistoryRange>("oneDay");
  const serverHistory = signal<ServerHistory | null>(null);
  const historyLoading = signal(false);
  const readiness = signal<ModReadiness | null>(null);
  const ping = signal<PingResult | null>(null);
  const pingLoading = signal(false);
  const settings = signal<Settings | null>(null);
  const debugMode = signal(false);
  const installIdentity = signal<InstallIdentity | null>(null);
  const favorites = signal<string[]>([]);
  const recents = signal<RecentServer[]>([]);
  const launchHistory = signal<LaunchRecord[]>([]);
  const status = signal<ApiStatus | null>(null);
  const pingSites = signal<PingSite[]>([]);
  const fleet = signal<FleetNow | null>(null);
  const now = signal(env.now());

  const favoriteSet = computed(() => new Set(favorites.value));
  const sortedPageRows = computed(() => sortRows(pageRows.value, columnSort.value, regionPings.value));
  const sortedFavoriteRows = computed(() => sortRows(favoriteRows.value, columnSort.value, regionPings.value));
  const sortedRecentRows = computed(() => sortRows(recentRows.value, columnSort.value, regionPings.value));

  const generations = new Generations();
  let started = false;
  let debounce: unknown = null;
  let lastAutoRefresh = 0;

  async function loadPage(): Promise<void> {
    const gen = generations.next("page");
    listLoading.value = true;
    try {
      const page = await bridge.listServers(query.value);
      if (!generations.current("page", gen)) return;
      batch(() => {
        pageRows.value = page.servers;
        totalServers.value = page.totalServers;
        totalPages.value = page.totalPages;
        filteredOut.value = page.filteredOut;
        listError.value = null;
        if (status.value) status.value = { ...status.value, dataset: page.dataset ?? null };
      });
    } catch (e) {
      if (!generations.current("page", gen)) return;
      listError.value = toCommandError(e);
    }
    batch(() => {
      listLoading.value = false;
      firstLoadPending.value = false;
    });
  }

  function updateQuery(change: Partial<ServerQuery>): Promise<void> {
    const next = { ...query.value, ...change };
    if (!("page" in change)) next.page = 1;
    query.value = next;
    return loadPage();
  }

  function typeSearch(text: string): void {
    searchText.value = text;
    if (debounce !== null) env.clearTimeout(debounce);
    debounce = env.setTimeout(() => {
      debounce = null;
      if (searchText.value !== query.value.search) void updateQuery({ search: searchText.value });
    }, SEARCH_DEBOUNCE_MS);
  }

  function clearFilters(): Promise<void> {
    searchText.value = "";
    if (debounce !== null) {
      env.clearTimeout(debounce);
      debounce = null;
    }
    // Every filter back to its initial value; the server-side sort and the page size stay.
    const { sort: _sort, page: _page, perPage: _perPage, ...filters } = INITIAL_QUERY;
    return updateQuery(filters);
  }

  async function loadHistory(id: string): Promise<void> {
    const gen = generations.next("history");
    historyLoading.value = true;
    let answer: ServerHistory | null = null;
    try {
      answer = await bridge.getServerHistory(id, historyRange.value);
    } catch {
      answer = null;
    }
    if (!generations.current("history", gen)) return;
    batch(() => {
      if (answer === null || selectedId.value === id) serverHistory.value = answer;
      historyLoading.value = false;
    });
  }

  function setHistoryRange(range: HistoryRange): void {
    if (range === historyRange.value) return;
    historyRange.value = range;
    serverHistory.value = null;
    if (selectedId.value !== null) void loadHistory(selectedId.value);
  }

  async function loadReadiness(id: string): Promise<void> {
    const gen = generations.next("readiness");
    let answer: ModReadiness | null = null;
    try {
      answer = await bridge.getModReadiness(id);
    } catch {
      answer = null;
    }
    if (!generations.current("readiness", gen)) return;
    if (answer === null || selectedId.value === id) readiness.value = answer;
  }

  async function measurePing(id: string): Promise<void> {
    const gen = generations.next("ping");
    batch(() => {
      pingLoading.value = true;
      ping.value = null;
    });
    let answer: PingResult | null = null;
    try {
      answer = await bridge.pingServer(id);
    } catch {
      answer = null;
    }
    if (!generations.current("ping", gen)) return;
    batch(() => {
      if (answer === null || selectedId.value === id) ping.value = answer;
      pingLoading.value = false;
    });
  }

  async function selectServer(id: string | null): Promise<void> {
    batch(() => {
      selectedId.value = id;
      joinError.value = null;
    });
    if (id === null) {
      batch(() => {
        detail.value = null;
        serverHistory.value = null;
        readiness.value = null;
        ping.value = null;
      });
      return;
    }
    const gen = generations.next("detail");
    batch(() => {
      detailLoading.value = true;
      detailError.value = null;
      const onPage = pageRows.value.some((r) => r.id === id);
      if (onPage && detail.value && detail.value.id !== id) detail.value = null;
    });
    try {
      const answer = await bridge.getServer(id);
      if (!generations.current("detail", gen)) return;
      detail.value = answer;
      void loadHistory(id);
      void loadReadiness(id);
      void measurePing(id);
      const entry: RecentServer = { id, name: answer.name, lastSeenAt: Math.floor(env.now() / 1000) };
      recents.value = [entry, ...recents.value.filter((r) => r.id !== id)].slice(0, MAX_RECENTS);
    } catch (e) {
      if (!generations.current("detail", gen)) return;
      detailError.value = toCommandError(e);
    }
    detailLoading.value = false;
  }

  async function loadSavedList(kind: "favorites" | "recent"): Promise<void> {
    const ids = kind === "favorites" ? favorites.value : recents.value.map((r) => r.id);
    const target = kind === "favorites" ? favoriteRows : recentRows;
    if (ids.length === 0) {
      target.value = [];
      return;
    }
    const gen = generations.next("saved");
    savedListLoading.value = true;
    try {
      const rows = await bridge.getServers(ids);
      if (!generations.current("saved", gen)) return;
      target.value = rows;
    } catch {
      if (!generations.current("saved", gen)) return;
    }
    savedListLoading.value = false;
  }

  function showView(next: View): void {
    view.value = next;
    if (next === "favorites" || next === "recent") void loadSavedList(next === "favorites" ? "favorites" : "recent");
  }

  async function toggleFavorite(id: string): Promise<void> {
    try {
      const isFavorite = await bridge.toggleFavorite(id);
      if (isFavorite) {
        if (!favorites.value.includes(id)) favorites.value = [...favorites.value, id];
      } else {
        batch(() => {
          favorites.value = favorites.value.filter((f) => f !== id);
          if (view.value === "favorites") favoriteRows.value = favoriteRows.value.filter((r) => r.id !== id);
        });
      }
    } catch {
      // Nothing changes and nothing is shown.
    }
  }

  async function joinServer(server: { id: string; name: string }): Promise<void> {
    batch(() => {
      joining.value = true;
      joinError.value = null;
    });
    try {
      await bridge.joinServer(server.id, server.name);
      const record: LaunchRecord = {
        serverId: server.id,
        serverName: server.name,
        launchedAt: Math.floor(env.now() / 1000),
        succeeded: true,
      };
      launchHistory.value = [record, ...launchHistory.value].slice(0, MAX_LAUNCHES);
    } catch (e) {
      joinError.value = toCommandError(e);
    }
    joining.value = false;
  }

  /** Throws the failure back to the settings page. */
  async function saveSettings(next: Settings): Promise<void> {
    const stored = await bridge.updateSettings(next);
    settings.value = stored;
    if (stored.perPage !== query.value.perPage) void updateQuery({ perPage: stored.perPage });
  }

  async function refreshFleet(): Promise<void> {
    try {
      fleet.value = await bridge.getFleetNow();
    } catch {
      // The previous total stays.
    }
  }

  async function refreshStatus(): Promise<void> {
    const held = status.value?.dataset ?? null;
    try {
      const answer = await bridge.getStatus();
      status.value = { ...answer, dataset: answer.dataset ?? held };
    } catch {
      status.value = { apiReachable: false, reportedStatus: null, note: null, dataset: status.value?.dataset ?? null };
    }
  }

  async function clearHistory(): Promise<void> {
    try {
      await bridge.clearHistory();
      batch(() => {
        recents.value = [];
        launchHistory.value = [];
      });
    } catch {
      // Nothing changes and nothing is shown.
    }
  }

  function autoRefreshCheck(): void {
    const s = settings.value;
    if (!s || !s.autoRefresh || env.isHidden() || view.value !== "browse") return;
    const t = env.now();
    if (t - lastAutoRefresh >= s.refreshIntervalSecs * 1000) {
      lastAutoRefresh = t;
      void loadPage();
    }
  }

  async function start(): Promise<void> {
    if (started) return;
    started = true;
    try {
      const local = await bridge.getLocalState();
      batch(() => {
        settings.value = local.settings;
        favorites.value = local.favorites;
        recents.value = local.recents;
        launchHistory.value = local.history;
        query.value = { ...query.value, perPage: local.settings.perPage };
      });
      const debug = await bridge.isDebugMode();
      debugMode.value = debug;
      if (debug) installIdentity.value = await bridge.getInstallIdentity();
    } catch {
      // What was stored stays; the rest keeps its defaults.
    }
    const firstPage = loadPage();
    prepareLocaleFormats();
    await firstPage;
    void refreshStatus();
    void refreshFleet();
    bridge.pingRegions().then(
      (p) => (regionPings.value = p),
      () => undefined,
    );
    bridge.listPingSites().then(
      (s) => (pingSites.value = s),
      () => undefined,
    );
    lastAutoRefresh = env.now();
    env.setInterval(() => (now.value = env.now()), CLOCK_MS);
    env.setInterval(() => {
      void refreshStatus();
      void refreshFleet();
    }, STATUS_POLL_MS);
    env.setInterval(autoRefreshCheck, AUTO_REFRESH_CHECK_MS);
  }

  return {
    bridge,
    state: {
      view,
      query,
      searchText,
      pageRows,
      listLoading,
      firstLoadPending,
      listError,
      totalServers,
      totalPages,
      filteredOut,
      regionPings,
      columnSort,
      favoriteRows,
      recentRows,
      savedListLoading,
      selectedId,
      detail,
      detailLoading,
      detailError,
      joining,
      joinError,
      historyRange,
      serverHistory,
      historyLoading,
      readiness,
      ping,
      pingLoading,
      settings,
      debugMode,
      installIdentity,
      favorites,
      recents,
      launchHistory,
      status,
      pingSites,
      fleet,
      now,
      favoriteSet,
      sortedPageRows,
      sortedFavoriteRows,
      sortedRecentRows,
    },
    actions: {
      start,
      loadPage,
      updateQuery,
      typeSearch,
      clearFilters,
      selectServer,
      loadHistory,
      setHistoryRange,
      loadReadiness,
      measurePing,
      loadSavedList,
      showView,
      toggleFavorite,
      joinServer,
      saveSettings,
      refreshStatus,
      refreshFleet,
      clearHistory,
    },
  };
}

export type Store = ReturnType<typeof createStore>;
