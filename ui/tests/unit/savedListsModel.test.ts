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

  it("a failed save shows what the launcher kept, so the next click acts on what the player sees", async () => {
    const { native, client } = fakeClient();
    const failed: string[] = [];
    const saved = new SavedListsModel(client, new FakeEnvironment(), signal<ColumnSort | null>(null), signal<Record<string, PingResult>>({}), undefined, (e) => failed.push(e.kind));
    const stored = { settings: { perPage: 50, autoRefresh: true, refreshIntervalSecs: 15, discordPresence: true }, favorites: ["a"], recents: [{ id: "r", name: "R", lastSeenAt: 1 }], history: [] };
    saved.restore(stored);
    // The launcher kept the star although the file could not take it.
    native.handlers.toggle_favorite = () => {
      throw { kind: "storage", message: "Could not save launcher settings." };
    };
    native.handlers.get_local_state = () => ({ ...stored, favorites: ["a", "b"] });
    await saved.toggleFavorite("b");
    expect(saved.favoriteSet.value.has("b")).toBe(true);
    expect(failed).toEqual(["storage"]);
    // The same for a cleared history.
    native.handlers.clear_history = () => {
      throw { kind: "storage", message: "Could not save launcher settings." };
    };
    native.handlers.get_local_state = () => ({ ...stored, favorites: ["a", "b"], recents: [], history: [] });
    await saved.clearHistory();
    expect(saved.recents.value).toEqual([]);
    // A refusal keeps the lists as they were and is told as it is.
    native.handlers.toggle_favorite = () => {
      throw { kind: "favorites_full", message: "You can keep at most 10,000 favourites." };
    };
    await saved.toggleFavorite("c");
    expect(saved.favoriteSet.value.has("c")).toBe(false);
    expect(failed).toEqual(["storage", "storage", "favorites_full"]);
    expect(native.named("get_local_state").length).toBe(2);
  });
});
