/** The service's status, fleet totals, measurement sites with their latency, and the clock. */
import { createModel, effect, signal } from "@preact/signals";

import { type Bridge } from "../lib/bridge";
import type { ApiStatus, DatasetMeta, FleetNow, PingResult, PingSite } from "../lib/types";
import { intervals, type Environment } from "./environment";

export const CLOCK_MS = 1000;
export const STATUS_POLL_MS = 60_000;

export const StatusModel = createModel((bridge: Bridge, env: Environment) => {
  const status = signal<ApiStatus | null>(null);
  const fleet = signal<FleetNow | null>(null);
  const pingSites = signal<PingSite[]>([]);
  const regionPings = signal<Record<string, PingResult>>({});
  const now = signal(env.now());
  const timers = intervals(env);
  effect(() => timers.clearAll);

  async function refreshStatus(): Promise<void> {
    const held = status.value?.dataset ?? null;
    try {
      const answer = await bridge.getStatus();
      status.value = { ...answer, dataset: answer.dataset ?? held };
    } catch {
      status.value = { apiReachable: false, reportedStatus: null, note: null, dataset: status.value?.dataset ?? null };
    }
  }

  async function refreshFleet(): Promise<void> {
    try {
      fleet.value = await bridge.getFleetNow();
    } catch {
      // The previous total stays.
    }
  }

  return {
    status,
    fleet,
    pingSites,
    regionPings,
    now,
    refreshStatus,
    refreshFleet,
    /** A list page's dataset is the freshest one known. */
    noteDataset(dataset: DatasetMeta | null): void {
      if (status.value) status.value = { ...status.value, dataset };
    },
    /** Status, fleet and sites once, then the clock and the status poll. */
    start(): void {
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
      timers.every(CLOCK_MS, () => (now.value = env.now()));
      timers.every(STATUS_POLL_MS, () => {
        void refreshStatus();
        void refreshFleet();
      });
    },
  };
});
export type StatusModel = InstanceType<typeof StatusModel>;
