import { describe, expect, it } from "vitest";

import { createStore } from "../../src/models/store";
import { FakeEnvironment, fakeBridge, flush, server } from "../support/fakeBridge";

const page = (ids: string[], extra: Record<string, unknown> = {}) => ({
  servers: ids.map((id) => server(id)),
  totalServers: ids.length,
  totalPages: 1,
  currentPage: 1,
  filteredOut: 0,
  dataset: { warming: false, stale: false, snapshotAgeSeconds: 5, lastCollectionAt: null, serverCount: 1, onlineServerCount: 1, offlineServerCount: 0 },
  ...extra,
});

const settings = { perPage: 50, autoRefresh: true, refreshIntervalSecs: 15, discordPresence: true };

function started() {
  const { native, bridge } = fakeBridge();
  const env = new FakeEnvironment();
  native.handlers = {
    get_local_state: () => ({ settings, favorites: ["a"], recents: [], history: [] }),
    is_debug_mode: () => false,
    list_servers: () => page(["a", "b"]),
    get_status: () => ({ apiReachable: true, dataset: null, reportedStatus: "ok", note: null }),
    get_fleet_now: () => ({ onlineServers: 1, players: 5, capacity: 10, queue: 0 }),
    ping_regions: () => ({}),
    list_ping_sites: () => [],
  };
  const store = createStore(bridge, env);
  return { native, env, store };
}

describe("client state", () => {
  it("starts in order and takes perPage from the stored settings", async () => {
    const { native, store } = started();
    await store.actions.start();
    await flush();
    const names = native.calls.map((c) => c.name);
    expect(names.slice(0, 3)).toEqual(["get_local_state", "is_debug_mode", "list_servers"]);
    expect(native.named("list_servers")[0]!.args).toEqual({ query: { search: "", sort: "players", region: null, platform: null, official: null, hasMods: null, battleye: null, locked: null, includeOffline: false, minPlayers: 0, page: 1, perPage: 50 } });
    expect(new Set(names.slice(3))).toEqual(new Set(["get_status", "get_fleet_now", "ping_regions", "list_ping_sites"]));
    expect(store.state.pageRows.value.map((r) => r.id)).toEqual(["a", "b"]);
    expect(store.state.firstLoadPending.value).toBe(false);
  });

  it("debounces search to one request per pause", async () => {
    const { native, env, store } = started();
    await store.actions.start();
    const before = native.named("list_servers").length;
    store.actions.typeSearch("c");
    env.advance(100);
    store.actions.typeSearch("co");
    env.advance(249);
    expect(native.named("list_servers").length).toBe(before);
    env.advance(1);
    expect(native.named("list_servers").length).toBe(before + 1);
    expect((native.named("list_servers").at(-1)!.args.query as { search: string; page: number }).search).toBe("co");
  });

  it("keeps the last good page when a reload fails", async () => {
    const { native, store } = started();
    await store.actions.start();
    native.handlers.list_servers = () => {
      throw { kind: "offline", message: "could not reach the Brackenfield API" };
    };
    await store.actions.loadPage();
    expect(store.state.pageRows.value.length).toBe(2);
    expect(store.state.totalServers.value).toBe(2);
    expect(store.state.listError.value).toEqual({ kind: "offline", message: "could not reach the Brackenfield API" });
  });

  it("drops answers overtaken by a newer request", async () => {
    const { native, store } = started();
    await store.actions.start();
    delete native.handlers.list_servers;
    const first = store.actions.loadPage();
    const second = store.actions.loadPage();
    const [older, newer] = native.named("list_servers").slice(-2);
    newer!.resolve(page(["new"]));
    await second;
    older!.resolve(page(["old"]));
    await first;
    expect(store.state.pageRows.value.map((r) => r.id)).toEqual(["new"]);
    expect(store.state.listLoading.value).toBe(false);
  });

  it("shows only B when A answers after B was selected", async () => {
    const { native, store } = started();
    await store.actions.start();
    const a = store.actions.selectServer("a");
    const b = store.actions.selectServer("b");
    const [callA, callB] = native.named("get_server");
    callB!.resolve(server("b"));
    await b;
    callA!.resolve(server("a"));
    await a;
    expect(store.state.detail.value?.id).toBe("b");
    // Follow-ups for B only.
    expect(native.named("get_server_history").map((c) => c.args.id)).toEqual(["b"]);
    expect(store.state.recents.value.map((r) => r.id)).toEqual(["b"]);
  });

  it("drops history, readiness and ping of a server no longer selected", async () => {
    const { native, store } = started();
    await store.actions.start();
    native.handlers.get_server = (args) => server(args.id as string);
    await store.actions.selectServer("a");
    const history = native.named("get_server_history")[0]!;
    const ping = native.named("ping_server")[0]!;
    store.state.selectedId.value = "z";
    history.resolve({ serverId: "a", range: "24h", bucket: "1h", points: [] });
    ping.resolve({ summary: { bestMs: 1, medianMs: 1, received: 1, sent: 1 } });
    await flush();
    expect(store.state.serverHistory.value).toBeNull();
    expect(store.state.ping.value).toBeNull();
    expect(store.state.pingLoading.value).toBe(false);
  });

  it("auto-refreshes only while visible and browsing", async () => {
    const { native, env, store } = started();
    await store.actions.start();
    const count = () => native.named("list_servers").length;
    const base = count();
    env.advance(14_999);
    expect(count()).toBe(base);
    env.advance(5_001); // the check at 20 s finds 15 s passed
    expect(count()).toBe(base + 1);
    env.hidden = true;
    env.advance(60_000);
    expect(count()).toBe(base + 1);
    env.hidden = false;
    store.state.view.value = "settings";
    env.advance(60_000);
    expect(count()).toBe(base + 1);
    store.state.view.value = "browse";
    env.advance(5_000);
    expect(count()).toBe(base + 2);
  });

  it("removes an unfavourited row from the open favourites view at once", async () => {
    const { native, store } = started();
    await store.actions.start();
    native.handlers.get_servers = () => [server("a")];
    store.actions.showView("favorites");
    await flush();
    expect(store.state.favoriteRows.value.length).toBe(1);
    native.handlers.toggle_favorite = () => false;
    await store.actions.toggleFavorite("a");
    expect(store.state.favoriteRows.value).toEqual([]);
    expect(store.state.favorites.value).toEqual([]);
    expect(native.named("get_servers").length).toBe(1);
  });

  it("records joins at the top of a capped history", async () => {
    const { native, store } = started();
    await store.actions.start();
    store.state.launchHistory.value = Array.from({ length: 200 }, (_, i) => ({ serverId: `s${i}`, serverName: "n", launchedAt: i, succeeded: true }));
    native.handlers.join_server = () => "steam://run/1874880//x/";
    await store.actions.joinServer({ id: "a", name: "A" });
    expect(store.state.launchHistory.value.length).toBe(200);
    expect(store.state.launchHistory.value[0]).toMatchObject({ serverId: "a", serverName: "A", succeeded: true });
    native.handlers.join_server = () => {
      throw { kind: "launch_failed", message: "Could not hand the join request to Steam. Is Steam installed?" };
    };
    await store.actions.joinServer({ id: "b", name: "B" });
    expect(store.state.joinError.value?.kind).toBe("launch_failed");
    expect(store.state.launchHistory.value[0]!.serverId).toBe("a");
  });

  it("a saved perPage returns the browser to page 1", async () => {
    const { native, store } = started();
    await store.actions.start();
    await store.actions.updateQuery({ page: 3 });
    native.handlers.update_settings = () => ({ ...settings, perPage: 10 });
    await store.actions.saveSettings({ ...settings, perPage: 5 });
    await flush();
    expect(store.state.settings.value?.perPage).toBe(10);
    expect(store.state.query.value).toMatchObject({ perPage: 10, page: 1 });
  });

  it("a failed status keeps the last known dataset", async () => {
    const { native, store } = started();
    await store.actions.start();
    await flush();
    expect(store.state.status.value?.dataset?.snapshotAgeSeconds).toBeUndefined();
    await store.actions.loadPage();
    expect(store.state.status.value?.dataset?.snapshotAgeSeconds).toBe(5);
    native.handlers.get_status = () => {
      throw "down";
    };
    await store.actions.refreshStatus();
    expect(store.state.status.value).toMatchObject({ apiReachable: false, note: null, reportedStatus: null });
    expect(store.state.status.value?.dataset?.snapshotAgeSeconds).toBe(5);
  });
});
