/** The service's status, fleet totals, measurement sites with their latency, and the clock. */
import { computed, createModel, effect, signal } from "@preact/signals";

import { type CommandClient } from "../lib/commandClient";
import type { ApiStatus, DatasetMeta, FleetNow, PingResult, PingSite } from "../lib/types";
import { intervals, type Environment } from "./environment";

export const CLOCK_MS = 1000;
export const STATUS_POLL_MS = 60_000;

export const StatusModel = createModel((client: CommandClient, env: Environment) => {
  const status = signal<ApiStatus | null>(null);
  const fleet = signal<FleetNow | null>(null);
  const pingSites = signal<PingSite[]>([]);
  const regionPings = signal<Record<string, PingResult>>({});
  /** Each measurement site's own name, by id, for the table, the filter and the inspector alike. */
  const siteNames = computed(() => new Map(pingSites.value.filter((s) => s.label !== "").map((s) => [s.id, s.label])));
  const now = signal(env.now());
  /** The last list page asked for failed: the status says so beside the API's own word. */
  const listFailed = signal(false);
  const timers = intervals(env);
  let stopListening = () => {};
  effect(() => () => {
    stopListening();
    timers.clearAll();
  });
  let sitesAsked = false;
  let pingsAsked = false;

  function measureRegions(): void {
    if (pingsAsked || Object.keys(regionPings.value).length > 0) return;
    pingsAsked = true;
    client.pingRegions().then(
      (p) => {
        regionPings.value = p;
        if (Object.keys(p).length === 0) pingsAsked = false;
      },
      () => (pingsAsked = false),
    );
  }

  // The sites and their latency are asked for again once the service answers, so a start while
  // it was unreachable does not leave the region filter empty for the whole run.
  function loadSites(): void {
    if (sitesAsked || pingSites.value.length > 0) return;
    sitesAsked = true;
    client.listPingSites().then(
      (s) => {
        pingSites.value = s;
        if (s.length === 0) sitesAsked = false;
        else measureRegions();
      },
      () => (sitesAsked = false),
    );
  }

  async function refreshStatus(): Promise<void> {
    const held = status.value?.dataset ?? null;
    try {
      const answer = await client.getStatus();
      status.value = { ...answer, dataset: answer.dataset ?? held };
      if (answer.apiReachable) loadSites();
    } catch {
      status.value = { apiReachable: false, reportedStatus: null, note: null, dataset: status.value?.dataset ?? null };
    }
  }

  async function refreshFleet(): Promise<void> {
    try {
      fleet.value = await client.getFleetNow();
    } catch {
      // The previous total stays.
    }
  }

  return {
    status,
    fleet,
    pingSites,
    siteNames,
    regionPings,
    now,
    refreshStatus,
    refreshFleet,
    listFailed,
    /** A list page failed: the status is asked again now, and says the failure until a page comes. */
    noteListFailure(): void {
      listFailed.value = true;
      void refreshStatus();
    },
    /** A list page's dataset is the freshest one known. */
    noteDataset(dataset: DatasetMeta | null): void {
      listFailed.value = false;
      if (status.value) status.value = { ...status.value, dataset };
      // The service answered: a status that says otherwise is asked again now, not at the next poll.
      if (status.value && !status.value.apiReachable) void refreshStatus();
      loadSites();
    },
    /**
     * Status, fleet and sites once, then the clock and the status poll. Neither runs while the
     * window is hidden or minimised: nothing they show can be seen. Shown again, the clock is
     * read at once, and a poll that fell due meanwhile is made.
     */
    start(): void {
      void refreshStatus();
      void refreshFleet();
      measureRegions();
      loadSites();
      let polledAt = env.now();
      const poll = () => {
        polledAt = env.now();
        void refreshStatus();
        void refreshFleet();
      };
      const run = () => {
        now.value = env.now();
        if (now.value - polledAt >= STATUS_POLL_MS) poll();
        timers.every(CLOCK_MS, () => (now.value = env.now()));
        timers.every(STATUS_POLL_MS, poll);
      };
      stopListening = env.onVisibilityChange(() => {
        timers.clearAll();
        if (!env.isHidden()) run();
      });
      if (!env.isHidden()) run();
    },
  };
});
export type StatusModel = InstanceType<typeof StatusModel>;
