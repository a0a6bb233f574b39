import { describe, expect, it } from "vitest";

import { AppModel } from "../../src/models/appModel";
import { FakeEnvironment, fakeBridge, flush, server } from "../support/fakeBridge";
import { page, storedSettings } from "../support/fixtures";

function app() {
  const { native, bridge } = fakeBridge();
  const env = new FakeEnvironment();
  native.handlers = {
    get_local_state: () => ({ settings: storedSettings, favorites: ["a"], recents: [], history: [] }),
    is_debug_mode: () => false,
    list_servers: () => page(["a", "b"]),
    get_status: () => ({ apiReachable: true, dataset: null, reportedStatus: "ok", note: null }),
    get_fleet_now: () => ({ onlineServers: 1, players: 5, capacity: 10, queue: 0 }),
    ping_regions: () => ({}),
    list_ping_sites: () => [],
  };
  return { native, env, app: new AppModel(bridge, env) };
}

describe("the page's model", () => {
  it("starts in order and takes perPage from the stored settings", async () => {
    const { native, app: model } = app();
    await model.start();
    await flush();
    const names = native.calls.map((c) => c.name);
    expect(names.slice(0, 3)).toEqual(["get_local_state", "is_debug_mode", "list_servers"]);
    expect(native.named("list_servers")[0]!.args).toEqual({ query: { search: "", sort: "players", region: null, platform: null, official: null, hasMods: null, battleye: null, locked: null, includeOffline: false, minPlayers: 0, page: 1, perPage: 50 } });
    expect(new Set(names.slice(3))).toEqual(new Set(["get_status", "get_fleet_now", "ping_regions", "list_ping_sites"]));
    expect(model.browse.pageRows.value.map((r) => r.id)).toEqual(["a", "b"]);
    expect(model.saved.favorites.value).toEqual(["a"]);
    // A list page's dataset reaches the status once there is one.
    await model.browse.loadPage();
    expect(model.status.status.value?.dataset?.snapshotAgeSeconds).toBe(5);
  });

  it("a saved perPage returns the browser to page 1", async () => {
    const { native, app: model } = app();
    await model.start();
    await model.browse.updateQuery({ page: 3 });
    native.handlers.update_settings = () => ({ ...storedSettings, perPage: 10 });
    await model.saveSettings({ ...storedSettings, perPage: 5 });
    await flush();
    expect(model.settings.settings.value?.perPage).toBe(10);
    expect(model.browse.query.value).toMatchObject({ perPage: 10, page: 1 });
  });

  it("a saved list view loads its rows; a view change stops the browser's refresh", async () => {
    const { native, env, app: model } = app();
    await model.start();
    native.handlers.get_servers = () => [server("a")];
    model.showView("favorites");
    await flush();
    expect(model.saved.favoriteRows.value.map((r) => r.id)).toEqual(["a"]);
    const loads = native.named("list_servers").length;
    env.advance(60_000);
    expect(native.named("list_servers").length).toBe(loads);
  });

  it("every timer of every model goes when the page's model is disposed", async () => {
    const { env, app: model } = app();
    await model.start();
    model.browse.typeSearch("x");
    expect(env.pending).toBeGreaterThan(0);
    model[Symbol.dispose]();
    expect(env.pending).toBe(0);
  });
});
