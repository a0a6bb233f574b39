import { signal } from "@preact/signals";
import { describe, expect, it } from "vitest";

import type { AlertJoin, PingResult, ServerWatch, WatchEvent } from "../../src/lib/types";
import { SavedListsModel } from "../../src/models/savedListsModel";
import { currentCatalogue, useCatalogue } from "../../src/i18n/i18n";
import { isFull, noticeText, SlotAlertModel, timeLeft } from "../../src/models/slotAlertModel";
import type { ColumnSort } from "../../src/models/sort";
import { FakeEnvironment, fakeClient, flush } from "../support/fakeClient";

const watch = (id: string, name: string, endsAt = 2_000_000_000_000): ServerWatch => ({ serverId: id, serverName: name, startedAt: 1, endsAt, checkedAt: null });

function alerts() {
  const { native, client } = fakeClient();
  const env = new FakeEnvironment();
  const heard: { watches?: (e: WatchEvent) => void; join?: (j: AlertJoin) => void } = {};
  const wired = {
    ...client,
    onWatches: (h: (e: WatchEvent) => void) => ((heard.watches = h), () => undefined),
    onAlertJoin: (h: (j: AlertJoin) => void) => ((heard.join = h), () => undefined),
  };
  const saved = new SavedListsModel(wired, env, signal<ColumnSort | null>(null), signal<Record<string, PingResult>>({}));
  const model = new SlotAlertModel(wired, env, saved);
  return { native, env, model, saved, heard };
}

describe("the slot alert", () => {
  it.each([
    [{ players: 64, maxPlayers: 64, queue: 0 }, true],
    [{ players: 60, maxPlayers: 64, queue: 3 }, true],
    [{ players: 63, maxPlayers: 64, queue: 0 }, false],
    [{ players: 0, maxPlayers: 0, queue: 0 }, false],
  ])("full: %o is %s", (server, full) => expect(isFull(server)).toBe(full));

  it.each([
    [52 * 60_000 + 1, "ends in 52 min"],
    [20_000, "ends in 1 min"],
    [60 * 60_000 + 900, "ends in 1 h"],
    [65 * 60_000, "ends in 1 h 5 min"],
    [0, "ending"],
  ])("time left %d ms reads %s", (left, text) => expect(timeLeft(1_000 + left, 1_000)).toBe(text));

  it("watches with the chosen limit, cancels, and shows what the native side refused", async () => {
    const { native, model } = alerts();
    native.handlers.watch_server = (args) => ({ watches: [watch(String(args.id), String(args.name))] });
    model.limit.value = 120;
    await model.watch({ id: "a", name: "Alpha" });
    expect(native.named("watch_server")[0]!.args).toEqual({ id: "a", name: "Alpha", minutes: 120 });
    expect(model.watched.value.has("a")).toBe(true);

    native.handlers.watch_server = () => {
      throw { kind: "watch_limit", message: "You can watch at most 10 servers at once." };
    };
    await model.watch({ id: "b", name: "Bravo" });
    expect(model.error.value?.kind).toBe("watch_limit");
    expect(model.watches.value.map((w) => w.serverId)).toEqual(["a"]);

    // Not saved, but watched all the same: the list shows it beside the error.
    native.handlers.watch_server = () => {
      throw { kind: "storage", message: "Could not save launcher settings." };
    };
    native.handlers.list_watches = () => ({ watches: [watch("a", "Alpha"), watch("c", "Charlie")] });
    await model.watch({ id: "c", name: "Charlie" });
    expect(model.error.value?.kind).toBe("storage");
    expect(model.watches.value.map((w) => w.serverId)).toEqual(["a", "c"]);

    native.handlers.cancel_watch = () => ({ watches: [] });
    await model.cancel("a");
    expect(native.named("cancel_watch")[0]!.args).toEqual({ id: "a" });
    expect(model.watches.value).toEqual([]);
    expect(model.error.value).toBeNull();
  });

  it("hears a freed slot and a join from the notification", async () => {
    const { model, saved, heard } = alerts();
    heard.watches!({ watches: [watch("b", "Bravo")], freed: watch("a", "Alpha") });
    expect(model.watches.value.map((w) => w.serverId)).toEqual(["b"]);
    expect(noticeText(model.notice.value!)).toBe("A slot is free on Alpha.");
    // The notice keeps the fact, not the words: a change of language re-words it.
    const english = currentCatalogue();
    useCatalogue({ locale: "de", messages: { ...english.messages, "slot.notice": (p) => `Ein Platz ist frei auf ${p.name}.` } });
    expect(noticeText(model.notice.value!)).toBe("Ein Platz ist frei auf Alpha.");
    useCatalogue(english);

    heard.join!({ serverId: "a", serverName: "Alpha", error: null });
    expect(saved.launchHistory.value[0]).toMatchObject({ serverId: "a", serverName: "Alpha", succeeded: true });
    heard.join!({ serverId: "a", serverName: "Alpha", error: "Could not hand the join request to Steam. Is Steam installed?" });
    // The native side recorded the refused join too: the history shows it now, not after a restart.
    expect(saved.launchHistory.value[0]).toMatchObject({ serverId: "a", succeeded: false });
    expect(noticeText(model.notice.value!)).toBe("Could not hand the join request to Steam. Is Steam installed?");
    await flush();
  });

  it("keeps the time left current and stops its clock when disposed", () => {
    const { env, model } = alerts();
    env.advance(30_000);
    expect(model.now.value).toBe(env.time);
    model[Symbol.dispose]();
    expect(env.pending).toBe(0);
  });
});
