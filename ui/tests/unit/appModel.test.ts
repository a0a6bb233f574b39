import { describe, expect, it } from "vitest";

import { AppModel } from "../../src/models/appModel";
import { FakeEnvironment, fakeClient, flush, server } from "../support/fakeClient";
import { page, storedSettings } from "../support/fixtures";
import type { LocalStateView } from "../../src/lib/types";

function app() {
  const { native, client } = fakeClient();
  const env = new FakeEnvironment();
  native.handlers = {
    get_local_state: () => ({ settings: storedSettings, favorites: ["a"], recents: [], history: [] }),
    is_debug_mode: () => false,
    list_servers: () => page(["a", "b"]),
    get_status: () => ({ apiReachable: true, dataset: null, reportedStatus: "ok", note: null }),
    get_fleet_now: () => ({ onlineServers: 1, players: 5, capacity: 10, queue: 0 }),
    ping_regions: () => ({}),
    list_ping_sites: () => [],
    get_start_state: () => ({ view: null, lastPage: null }),
    remember_view: () => null,
  };
  return { native, env, app: new AppModel(client, env) };
}

describe("the page's model", () => {
  it("takes the stored state another launcher wrote, and reloads a saved list on screen", async () => {
    const { native, client } = fakeClient();
    const env = new FakeEnvironment();
    let heard: ((state: LocalStateView) => void) | undefined;
    native.handlers = app().native.handlers;
    const model = new AppModel({ ...client, onStateChanged: (h) => ((heard = h), () => undefined) }, env);
    await model.start();
    native.handlers.get_servers = (args) => (args.ids as string[]).map((id) => server(id));
    model.showView("favorites");
    await flush();
    expect(model.saved.favoriteRows.value.map((r) => r.id)).toEqual(["a"]);

    heard!({ settings: { ...storedSettings, autoRefresh: false }, favorites: ["a", "z"], recents: [], history: [] });
    await flush();
    expect(model.saved.favorites.value).toEqual(["a", "z"]);
    expect(model.settings.settings.value?.autoRefresh).toBe(false);
    expect(model.saved.favoriteRows.value.map((r) => r.id)).toEqual(["a", "z"]);
  });

  it("starts in order and takes perPage from the stored settings", async () => {
    const { native, app: model } = app();
    await model.start();
    await flush();
    const names = native.calls.map((c) => c.name);
    // The stored state and the last run's view together, then the first page, the debug flag, the language chosen and the watched servers together.
    expect(names.slice(0, 6)).toEqual(["get_local_state", "get_start_state", "list_servers", "is_debug_mode", "get_language", "list_watches"]);
    expect(native.named("list_servers")[0]!.args).toEqual({ query: { search: "", sort: "players", region: null, platform: null, official: null, hasMods: null, battleye: null, locked: null, includeOffline: false, minPlayers: 0, page: 1, perPage: 50 } });
    expect(new Set(names.slice(6))).toEqual(new Set(["get_status", "get_fleet_now", "ping_regions", "list_ping_sites"]));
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

describe("what one run leaves for the next", () => {
  const remembered = {
    query: { search: "ever", sort: "name", region: "eu-fra", platform: "pc", official: true, hasMods: null, battleye: null, locked: false, includeOffline: false, minPlayers: 4, page: 1, perPage: 200 },
    columnSort: { key: "ping", dir: "asc" },
    view: "browse",
  } as const;
  const lastPage = (query: object) => ({ query, fetchedAt: 1_700_000_000_000 - 600_000, page: page(["old1", "old2"], { totalPages: 4 }) });

  it("restores the view and draws the last page until the fresh one arrives", async () => {
    const { native, app: model } = app();
    native.handlers.get_start_state = () => ({ view: remembered, lastPage: lastPage({ ...remembered.query, perPage: 50 }) });
    delete native.handlers.list_servers;
    let restored = false;
    void model.whenRestored().then(() => (restored = true));
    const started = model.start();
    await flush();
    // The first frame can be drawn now: the view is restored and its first page asked for,
    // though the page has not come.
    expect(restored).toBe(true);
    // The stored page size wins over the remembered one; the rest is as it was left.
    expect(native.named("list_servers")[0]!.args.query).toEqual({ ...remembered.query, perPage: 50 });
    expect(model.browse.searchText.value).toBe("ever");
    expect(model.browse.columnSort.value).toEqual({ key: "ping", dir: "asc" });
    expect(model.browse.pageRows.value.map((r) => r.id)).toEqual(["old1", "old2"]);
    expect(model.browse.earlierRun.value).toBe(1_700_000_000_000 - 600_000);
    expect(model.browse.firstLoadPending.value).toBe(false);
    expect(native.named("remember_view")).toEqual([]);
    native.named("list_servers")[0]!.resolve(page(["new"]));
    await started;
    expect(model.browse.pageRows.value.map((r) => r.id)).toEqual(["new"]);
    expect(model.browse.earlierRun.value).toBeNull();
  });

  it("keeps the last page when the service is unreachable, and ignores one of another query", async () => {
    const offline = { kind: "offline", message: "Brackenfield is unreachable" };
    const { native, app: model } = app();
    native.handlers.get_start_state = () => ({ view: null, lastPage: lastPage({ ...remembered.query, perPage: 50 }) });
    native.handlers.list_servers = () => {
      throw offline;
    };
    await model.start();
    // The remembered view was not restored, so the last page answers another query.
    expect(model.browse.pageRows.value).toEqual([]);
    expect(model.browse.listError.value).toEqual(offline);

    const second = app();
    second.native.handlers.get_start_state = () => ({ view: remembered, lastPage: lastPage({ ...remembered.query, perPage: 50 }) });
    second.native.handlers.list_servers = () => {
      throw offline;
    };
    await second.app.start();
    expect(second.app.browse.pageRows.value.map((r) => r.id)).toEqual(["old1", "old2"]);
    expect(second.app.browse.earlierRun.value).not.toBeNull();
    expect(second.app.browse.listError.value).toEqual(offline);
  });

  it("remembers each change of sort, filters, column sort and view once, and the cleared filters", async () => {
    const { native, app: model } = app();
    native.handlers.get_start_state = () => ({ view: remembered, lastPage: null });
    await model.start();
    await model.browse.chooseSort("newest");
    await model.browse.updateQuery({ page: 2 });
    model.showView("recent");
    await model.browse.clearFilters();
    const views = native.named("remember_view").map((c) => c.args.view as typeof remembered);
    expect(views.map((v) => [v.query.sort, v.columnSort, v.view, v.query.region, v.query.page])).toEqual([
      ["newest", null, "browse", "eu-fra", 1],
      ["newest", null, "recent", "eu-fra", 1],
      ["newest", null, "recent", null, 1],
    ]);
    expect(views.at(-1)!.query).toMatchObject({ search: "", official: null, locked: null, minPlayers: 0 });
  });

  it("a failed page change leaves the pager on the page shown", async () => {
    const { native, app: model } = app();
    native.handlers.list_servers = () => page(["a"], { totalPages: 9 });
    await model.start();
    await model.browse.updateQuery({ page: 2 });
    expect(model.browse.shownPage.value).toBe(2);
    native.handlers.list_servers = () => {
      throw { kind: "timeout", message: "timed out" };
    };
    await model.browse.updateQuery({ page: 3 });
    expect(model.browse.shownPage.value).toBe(2);
    expect(model.browse.query.value.page).toBe(3);
  });
});

describe("server links", () => {
  it("opens the server a link names, leaving the settings for the browser, and says why a bad link opens nothing", async () => {
    const { native, app: model } = app();
    native.handlers.get_start_state = () => ({ view: null, lastPage: null, link: { serverId: "b", message: null } });
    native.handlers.get_server = ({ id }) => server(id as string);
    native.handlers.get_server_history = () => ({ serverId: "b", range: "oneDay", bucket: "1h", points: [] });
    await model.start();
    expect(model.inspector.selectedId.value).toBe("b");

    model.showView("settings");
    model.openLink({ serverId: null, message: "This link does not open a server: brackenfield://x" });
    expect(model.linkMessage.value).toBe("This link does not open a server: brackenfield://x");
    expect(model.view.value).toBe("settings");
    expect(model.inspector.selectedId.value).toBe("b");
    model.openLink({ serverId: "c", message: null });
    expect(model.view.value).toBe("browse");
    expect(model.inspector.selectedId.value).toBe("c");
    expect(model.linkMessage.value).toBeNull();
  });

  it("gives a server's row the figures its details were fetched with, in the browser and the saved lists", async () => {
    const { native, app: model } = app();
    await model.start();
    await flush();
    native.handlers.get_servers = (args) => (args.ids as string[]).map((id) => server(id, { players: 64, queue: 3 }));
    await model.saved.load("favorites");
    native.handlers.get_server = (args) => server(args.id as string, { players: 60, maxPlayers: 64, queue: 0 });
    const untouched = model.browse.pageRows.value[1];
    await model.inspector.select("a");
    expect(model.browse.pageRows.value[0]).toMatchObject({ id: "a", players: 60, queue: 0 });
    expect(model.saved.favoriteRows.value[0]).toMatchObject({ id: "a", players: 60, queue: 0 });
    expect(model.browse.pageRows.value[1]).toBe(untouched);
  });

  it("says plainly that a failed search left the earlier results, and the status says the failure until a page comes", async () => {
    const { native, app: model } = app();
    await model.start();
    await flush();
    expect(model.browse.showsEarlierQuery.value).toBe(false);
    native.handlers.list_servers = () => {
      throw { kind: "offline", message: "Request failed" };
    };
    await model.browse.updateQuery({ search: "zürich" });
    expect(model.browse.listError.value?.kind).toBe("offline");
    expect(model.browse.pageRows.value.map((r) => r.id)).toEqual(["a", "b"]);
    expect(model.browse.showsEarlierQuery.value).toBe(true);
    expect(model.status.listFailed.value).toBe(true);
    // The status is asked again at once, not at the next poll.
    expect(native.named("get_status").length).toBe(2);

    native.handlers.list_servers = () => page(["c"]);
    await model.browse.updateQuery({ search: "zürich" });
    expect(model.browse.showsEarlierQuery.value).toBe(false);
    expect(model.status.listFailed.value).toBe(false);
  });
});
