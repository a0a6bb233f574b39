import { signal } from "@preact/signals";
import { describe, expect, it } from "vitest";

import type { PingResult } from "../../src/lib/types";
import { SavedListsModel } from "../../src/models/savedListsModel";
import type { ColumnSort } from "../../src/models/sort";
import { FakeEnvironment, fakeClient, flush, server } from "../support/fakeClient";

function lists() {
  const { native, client } = fakeClient();
  const env = new FakeEnvironment();
  const saved = new SavedListsModel(client, env, signal<ColumnSort | null>(null), signal<Record<string, PingResult>>({}));
  saved.restore({ settings: { perPage: 50, autoRefresh: true, refreshIntervalSecs: 15, discordPresence: true }, favorites: ["a"], recents: [], history: [] });
  return { native, env, saved };
}

describe("the saved lists model", () => {
  it("removes an unfavourited row from the open favourites list at once", async () => {
    const { native, saved } = lists();
    native.handlers.get_servers = () => [server("a")];
    await saved.load("favorites");
    expect(saved.favoriteRows.value.length).toBe(1);
    native.handlers.toggle_favorite = () => false;
    await saved.toggleFavorite("a");
    expect(saved.favoriteRows.value).toEqual([]);
    expect(saved.favorites.value).toEqual([]);
    expect(native.named("get_servers").length).toBe(1);
    native.handlers.toggle_favorite = () => true;
    await saved.toggleFavorite("b");
    expect(saved.favoriteSet.value.has("b")).toBe(true);
  });

  it("an empty list asks nothing; an overtaken answer is dropped", async () => {
    const { native, saved } = lists();
    await saved.load("recent");
    expect(native.named("get_servers").length).toBe(0);
    const first = saved.load("favorites");
    const second = saved.load("favorites");
    const [older, newer] = native.named("get_servers");
    newer!.resolve([server("new")]);
    await second;
    older!.resolve([server("old")]);
    await first;
    expect(saved.favoriteRows.value.map((r) => r.id)).toEqual(["new"]);
    expect(saved.loading.value).toBe(false);
  });

  it("keeps recents and joins newest first within their caps", async () => {
    const { env, saved } = lists();
    saved.launchHistory.value = Array.from({ length: 200 }, (_, i) => ({ serverId: `s${i}`, serverName: "n", launchedAt: i, succeeded: true }));
    saved.noteJoined("a", "A");
    expect(saved.launchHistory.value.length).toBe(200);
    expect(saved.launchHistory.value[0]).toMatchObject({ serverId: "a", serverName: "A", succeeded: true, launchedAt: Math.floor(env.time / 1000) });
    for (let i = 0; i < 31; i++) saved.noteViewed(`r${i}`, "R");
    saved.noteViewed("r5", "again");
    expect(saved.recents.value.length).toBe(30);
    expect(saved.recents.value[0]).toMatchObject({ id: "r5", name: "again" });
  });

  it("clears recents and joins only when the native side did", async () => {
    const { native, saved } = lists();
    saved.noteViewed("a", "A");
    native.handlers.clear_history = () => {
      throw { kind: "storage", message: "Could not save launcher settings." };
    };
    await saved.clearHistory();
    expect(saved.recents.value.length).toBe(1);
    native.handlers.clear_history = () => null;
    await saved.clearHistory();
    await flush();
    expect(saved.recents.value).toEqual([]);
    expect(saved.favorites.value).toEqual(["a"]);
  });
});
