/** The server browser: the query, the page of servers and the column sort. */
import { batch, computed, createModel, effect, signal, type ReadonlySignal } from "@preact/signals";

import { toCommandError, type CommandClient } from "../lib/commandClient";
import type { CommandError, DatasetMeta, LastPage, PingResult, RememberedView, ServerQuery, ServerSort, ServerSummary, Settings } from "../lib/types";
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
  const pageRows = signal<ServerSummary[]>([]);
  const listLoading = signal(false);
  const firstLoadPending = signal(true);
  const listError = signal<CommandError | null>(null);
  /** When the last error came (ms since the epoch), to count down a delay the service asked for. */
  const listErrorAt = signal(0);
  const totalServers = signal(0);
  const totalPages = signal(0);
  const filteredOut = signal(0);
  const columnSort = signal<ColumnSort | null>(null);
  /** The page number of the rows shown, which a failed page change leaves as it was. */
  const shownPage = signal(1);
  /** When the rows shown come from an earlier run: when they were fetched (ms since the epoch). */
  const earlierRun = signal<number | null>(null);
  /** Counts the result sets shown: a page of another query is a new one, a refresh of the same is not. */
  const resultSet = signal(0);
  const shownQuery = signal<ServerQuery | null>(null);
  /** A failed search, filter or page change: the rows shown answer the query before it. */
  const showsEarlierQuery = computed(() => listError.value !== null && shownQuery.value !== null && !sameRecord(shownQuery.value, query.value));
  const sortedPageRows = computed(() => sortRows(pageRows.value, columnSort.value, deps.regionPings.value, deps.siteNames.value));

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
        const page = answer.value;
        pageRows.value = page.servers;
        if (!sameRecord(asked, shownQuery.value)) {
          shownQuery.value = asked;
          resultSet.value++;
        }
        totalServers.value = page.totalServers;
        totalPages.value = page.totalPages;
        filteredOut.value = page.filteredOut;
        shownPage.value = asked.page;
        earlierRun.value = null;
        listError.value = null;
        deps.onDataset(page.dataset ?? null);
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
        pageRows.value = last.page.servers;
        resultSet.value++;
        totalServers.value = last.page.totalServers;
        totalPages.value = last.page.totalPages;
        filteredOut.value = last.page.filteredOut;
        shownPage.value = 1;
        earlierRun.value = last.fetchedAt;
        firstLoadPending.value = false;
      });
      return true;
    },
    startAutoRefresh(): void {
      lastAutoRefresh = env.now();
      timers.every(AUTO_REFRESH_CHECK_MS, autoRefreshCheck);
    },
  };
});
export type BrowseModel = InstanceType<typeof BrowseModel>;
