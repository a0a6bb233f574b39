/** The server browser: the query, the page of servers and the column sort. */
import { batch, computed, createModel, effect, signal, type ReadonlySignal } from "@preact/signals";

import { toCommandError, type CommandClient } from "../lib/commandClient";
import type { CommandError, DatasetMeta, LastPage, PingResult, RememberedView, ServerListPage, ServerQuery, ServerSort, ServerSummary, Settings } from "../lib/types";
import { clearedFilters, INITIAL_QUERY, sameListQuery } from "./browseRules";
import { intervals, type Environment } from "./environment";
import { sameRecord } from "../lib/sameRecord";
import { latestWins } from "./latest";
import { sortRows, type ColumnSort } from "./sort";

export const SEARCH_DEBOUNCE_MS = 250;
export const AUTO_REFRESH_CHECK_MS = 5000;

export interface BrowseDependencies {
  regionPings: ReadonlySignal<Record<string, PingResult>>;
  /** The measurement sites' names, by id. */
  siteNames: ReadonlySignal<ReadonlyMap<string, string>>;
  settings: ReadonlySignal<Settings | null>;
  /** Whether the browser is the view shown (it refreshes only then). */
  showing: ReadonlySignal<boolean>;
  /** Each page's dataset, for the status. */
  onDataset(dataset: DatasetMeta | null): void;
  /** A page the service did not give, for the status. */
  onFailure?(): void;
}

export const BrowseModel = createModel((client: CommandClient, env: Environment, deps: BrowseDependencies) => {
  const query = signal<ServerQuery>({ ...INITIAL_QUERY });
  const searchText = signal("");
  const listLoading = signal(false);
  const firstLoadPending = signal(true);
  const listError = signal<CommandError | null>(null);
  /** When the last error came (ms since the epoch), to count down a delay the service asked for. */
  const listErrorAt = signal(0);
  const columnSort = signal<ColumnSort | null>(null);
  /**
   * The page shown, with the query it answers and, when it comes from an earlier run, when it
   * was fetched (ms since the epoch). One answer, one signal: what the view reads of the page is
   * derived from it, and a failed search or page change leaves it as it was.
   */
  const shown = signal<{ query: ServerQuery; page: ServerListPage; earlierRun: number | null } | null>(null);
  const pageRows = computed(() => shown.value?.page.servers ?? []);
  const totalServers = computed(() => shown.value?.page.totalServers ?? 0);
  const totalPages = computed(() => shown.value?.page.totalPages ?? 0);
  const filteredOut = computed(() => shown.value?.page.filteredOut ?? 0);
  /** The page number of the rows shown. */
  const shownPage = computed(() => shown.value?.query.page ?? 1);
  const earlierRun = computed(() => shown.value?.earlierRun ?? null);
  /** Counts the result sets shown: a page of another query is a new one, a refresh of the same is not. */
  const resultSet = signal(0);
  /** A failed search, filter or page change: the rows shown answer the query before it. */
  const showsEarlierQuery = computed(() => listError.value !== null && shown.value !== null && !sameRecord(shown.value.query, query.value));
  const sortedPageRows = computed(() => sortRows(pageRows.value, columnSort.value, deps.regionPings.value, deps.siteNames.value));

  function show(asked: ServerQuery, page: ServerListPage, fetchedAt: number | null): void {
    // A page of another query, or the first fresh page after an earlier run's, is a new result set.
    const previous = shown.peek();
    batch(() => {
      if (fetchedAt !== null || previous === null || previous.earlierRun !== null || !sameRecord(asked, previous.query)) resultSet.value++;
      shown.value = { query: asked, page, earlierRun: fetchedAt };
    });
  }

  const pages = latestWins();
  const timers = intervals(env);
  let debounce: unknown = null;
  let lastAutoRefresh = 0;
  effect(() => () => {
    timers.clearAll();
    if (debounce !== null) env.clearTimeout(debounce);
  });

  async function loadPage(): Promise<void> {
    listLoading.value = true;
    const asked = query.value;
    const answer = await pages(() => client.listServers(asked));
    if (!answer) return;
    // Everything an answer changes is drawn once.
    batch(() => {
      if (answer.ok) {
        show(asked, answer.value, null);
        listError.value = null;
        deps.onDataset(answer.value.dataset ?? null);
      } else {
        listError.value = toCommandError(answer.error);
        listErrorAt.value = env.now();
        deps.onFailure?.();
      }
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

  function autoRefreshCheck(): void {
    const s = deps.settings.value;
    if (!s || !s.autoRefresh || env.isHidden() || !deps.showing.value) return;
    const t = env.now();
    if (t - lastAutoRefresh >= s.refreshIntervalSecs * 1000) {
      lastAutoRefresh = t;
      void loadPage();
    }
  }

  return {
    query,
    searchText,
    pageRows,
    listLoading,
    firstLoadPending,
    listError,
    listErrorAt,
    totalServers,
    totalPages,
    filteredOut,
    columnSort,
    shownPage,
    earlierRun,
    showsEarlierQuery,
    sortedPageRows,
    resultSet,
    loadPage,
    updateQuery,
    typeSearch(text: string): void {
      searchText.value = text;
      if (debounce !== null) env.clearTimeout(debounce);
      debounce = env.setTimeout(() => {
        debounce = null;
        if (searchText.value !== query.value.search) void updateQuery({ search: searchText.value });
      }, SEARCH_DEBOUNCE_MS);
    },
    /** Enter in the search box: the text typed so far is searched now, not after the pause. */
    submitSearch(): Promise<void> | void {
      if (debounce !== null) {
        env.clearTimeout(debounce);
        debounce = null;
      }
      if (searchText.value !== query.value.search) return updateQuery({ search: searchText.value });
    },
    clearFilters(): Promise<void> {
      searchText.value = "";
      if (debounce !== null) {
        env.clearTimeout(debounce);
        debounce = null;
      }
      return updateQuery(clearedFilters());
    },
    /** The sort menu: "ping" sorts the page by region latency, anything else asks the service. */
    chooseSort(value: ServerSort | "ping"): Promise<void> {
      if (value === "ping") {
        columnSort.value = { key: "ping", dir: "asc" };
        return updateQuery({ sort: "players" });
      }
      columnSort.value = null;
      return updateQuery({ sort: value });
    },
    /** A column header: a sort of this page only, or none and a sort by the service. */
    sortColumn(sort: ColumnSort | null, serverSort?: ServerSort): Promise<void> | void {
      columnSort.value = sort;
      if (serverSort !== undefined) return updateQuery({ sort: serverSort });
    },
    /** The stored page size, before the first page. */
    restorePerPage(perPage: number): void {
      query.value = { ...query.value, perPage };
    },
    /** The view the last run was left in, before the first page; the stored page size stays. */
    restoreView(view: RememberedView): void {
      batch(() => {
        query.value = { ...view.query, page: 1, perPage: query.value.perPage };
        searchText.value = view.query.search;
        columnSort.value = view.columnSort;
      });
    },
    /** The first page the last run fetched, drawn until the fresh one arrives, if it answers this query. */
    showLastPage(last: LastPage): boolean {
      if (!firstLoadPending.value || !sameListQuery(last.query, query.value)) return false;
      batch(() => {
        show({ ...last.query, page: 1 }, last.page, last.fetchedAt);
        firstLoadPending.value = false;
      });
      return true;
    },
    /** The rows shown, changed (a server's figures from its details); nothing when they are the same. */
    updateRows(update: (rows: ServerSummary[]) => ServerSummary[]): void {
      const current = shown.peek();
      if (!current) return;
      const servers = update(current.page.servers);
      if (servers !== current.page.servers) shown.value = { ...current, page: { ...current.page, servers } };
    },
    startAutoRefresh(): void {
      lastAutoRefresh = env.now();
      timers.every(AUTO_REFRESH_CHECK_MS, autoRefreshCheck);
    },
  };
});
export type BrowseModel = InstanceType<typeof BrowseModel>;
