/** Answers of the native side that several model tests share. */
import { server } from "./fakeClient";

export const dataset = { warming: false, stale: false, snapshotAgeSeconds: 5, lastCollectionAt: null, serverCount: 1, onlineServerCount: 1, offlineServerCount: 0 };

export const page = (ids: string[], extra: Record<string, unknown> = {}) => ({
  servers: ids.map((id) => server(id)),
  totalServers: ids.length,
  totalPages: 1,
  currentPage: 1,
  filteredOut: 0,
  dataset,
  ...extra,
});

export const storedSettings = { perPage: 50, autoRefresh: true, refreshIntervalSecs: 15, discordPresence: true };
