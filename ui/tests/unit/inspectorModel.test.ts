import { signal } from "@preact/signals";
import { describe, expect, it } from "vitest";

import type { PingResult, ServerSummary } from "../../src/lib/types";
import { InspectorModel, SETTLE_MS } from "../../src/models/inspectorModel";
import { SavedListsModel } from "../../src/models/savedListsModel";
import type { ColumnSort } from "../../src/models/sort";
import { FakeEnvironment, fakeClient, flush, server } from "../support/fakeClient";

function inspectorOf() {
  const { native, client } = fakeClient();
  const env = new FakeEnvironment();
  const saved = new SavedListsModel(client, env, signal<ColumnSort | null>(null), signal<Record<string, PingResult>>({}));
  const inspector = new InspectorModel(client, saved, signal<ServerSummary[]>([server("a"), server("b")]), env);
  return { native, saved, inspector, env };
}

describe("the inspector model", () => {
  it("asks for a server the keyboard passes over only once the selection settles on one", async () => {
    const { native, saved, inspector, env } = inspectorOf();
    native.handlers.get_server = (args) => server(args.id as string);
    // A held arrow key: forty rows passed in quick steps.
    for (let i = 0; i < 40; ++i) {
      inspector.choose(`row-${i}`);
      expect(inspector.selectedId.value).toBe(`row-${i}`);
      env.advance(SETTLE_MS / 4);
    }
    expect(native.named("get_server")).toEqual([]);
    env.advance(SETTLE_MS);
    await flush();
    expect(native.named("get_server").map((c) => c.args.id)).toEqual(["row-39"]);
    expect(native.named("get_server_history").map((c) => c.args.id)).toEqual(["row-39"]);
    expect(saved.recents.value.map((r) => r.id)).toEqual(["row-39"]);
    expect(inspector.detail.value?.id).toBe("row-39");

    // An answer that arrives after the keyboard moved on is not shown under the new row.
    delete native.handlers.get_server;
    inspector.choose("a");
    env.advance(SETTLE_MS);
    inspector.choose("b");
    native.named("get_server").at(-1)!.resolve(server("a"));
    await flush();
    expect(inspector.selectedId.value).toBe("b");
    expect(inspector.detail.value?.id).not.toBe("a");
    // A click asks at once, and what the keyboard had pending is dropped.
    native.handlers.get_server = (args) => server(args.id as string);
    inspector.choose("a");
    await inspector.select("b");
    env.advance(SETTLE_MS);
    await flush();
    expect(native.named("get_server").slice(-1).map((c) => c.args.id)).toEqual(["b"]);
    expect(inspector.detail.value?.id).toBe("b");
  });

  it("a held key asks for nothing however long the keyboard waits before it repeats", async () => {
    const { native, inspector, env } = inspectorOf();
    native.handlers.get_server = (args) => server(args.id as string);
    // Down held: the first step, the keyboard's repeat delay (longer than the rest), then repeats.
    inspector.keyDown();
    inspector.choose("row-1");
    env.advance(650);
    for (let i = 2; i <= 40; ++i) {
      inspector.keyDown();
      inspector.choose(`row-${i}`);
      env.advance(33);
    }
    expect(native.named("get_server")).toEqual([]);
    // Let go: the row it rests on is asked for once, after the rest.
    inspector.keyUp();
    env.advance(SETTLE_MS - 1);
    expect(native.named("get_server")).toEqual([]);
    env.advance(1);
    await flush();
    expect(native.named("get_server").map((c) => c.args.id)).toEqual(["row-40"]);
    // A key up with no key down before it (the list losing the keyboard) asks for nothing more.
    inspector.keyUp();
    env.advance(SETTLE_MS * 4);
    expect(native.named("get_server").length).toBe(1);
  });

  it("shows only B when A answers after B was selected", async () => {
    const { native, saved, inspector } = inspectorOf();
    const a = inspector.select("a");
    const b = inspector.select("b");
    const [callA, callB] = native.named("get_server");
    callB!.resolve(server("b"));
    await b;
    callA!.resolve(server("a"));
    await a;
    expect(inspector.detail.value?.id).toBe("b");
    // Follow-ups for B only.
    expect(native.named("get_server_history").map((c) => c.args.id)).toEqual(["b"]);
    expect(saved.recents.value.map((r) => r.id)).toEqual(["b"]);
  });

  it("drops history, readiness and ping of a server no longer selected", async () => {
    const { native, inspector } = inspectorOf();
    native.handlers.get_server = (args) => server(args.id as string);
    await inspector.select("a");
    const history = native.named("get_server_history")[0]!;
    const ping = native.named("ping_server")[0]!;
    inspector.selectedId.value = "z";
    history.resolve({ serverId: "a", range: "24h", bucket: "1h", points: [] });
    ping.resolve({ summary: { bestMs: 1, medianMs: 1, received: 1, sent: 1 } });
    await flush();
    expect(inspector.serverHistory.value).toBeNull();
    expect(inspector.ping.value).toBeNull();
    expect(inspector.pingLoading.value).toBe(false);
  });

  it("never shows one server's chart, readiness or ping beside another's name", async () => {
    const { native, inspector } = inspectorOf();
    native.handlers.get_server = (args) => server(args.id as string);
    native.handlers.get_server_history = (args) => ({ serverId: args.id, range: "24h", bucket: "1h", points: [] });
    native.handlers.get_mod_readiness = () => ({ available: true, required: 1, upToDate: 0, outdated: 0, missing: 1, missingBytes: 9, mods: [] });
    native.handlers.ping_server = () => ({ summary: { bestMs: 1, medianMs: 1, received: 1, sent: 1 } });
    await inspector.select("a");
    await flush();
    expect(inspector.readiness.value).not.toBeNull();
    expect(inspector.serverHistory.value).not.toBeNull();
    expect(inspector.ping.value).not.toBeNull();
    // B is chosen and its answers have not come yet.
    delete native.handlers.get_server;
    const b = inspector.select("b");
    expect([inspector.readiness.value, inspector.serverHistory.value, inspector.ping.value]).toEqual([null, null, null]);
    // Choosing the server already shown keeps what it shows.
    native.handlers.get_server = (args) => server(args.id as string);
    native.named("get_server").at(-1)!.resolve(server("b"));
    await b;
    await flush();
    expect(inspector.readiness.value).not.toBeNull();
    inspector.choose("b");
    expect(inspector.readiness.value).not.toBeNull();
  });

  it("a new range loads the history again; a failed detail is an error face", async () => {
    const { native, inspector } = inspectorOf();
    native.handlers.get_server = (args) => server(args.id as string);
    await inspector.select("a");
    inspector.setHistoryRange("oneWeek");
    expect(native.named("get_server_history").map((c) => c.args.range)).toEqual(["oneDay", "oneWeek"]);
    native.handlers.get_server = () => {
      throw { kind: "not_found", message: "No such server" };
    };
    await inspector.select("b");
    expect(inspector.detailError.value).toEqual({ kind: "not_found", message: "No such server" });
    expect(inspector.detailLoading.value).toBe(false);
  });

  it("records every join as the native side does, and shows a failure where the player asked", async () => {
    const { native, saved, inspector } = inspectorOf();
    native.handlers.get_server = (args) => server(args.id as string);
    native.handlers.join_server = () => "steam://run/1874880//x/";
    expect(await inspector.join({ id: "a", name: "A" })).toBeNull();
    expect(saved.launchHistory.value[0]).toMatchObject({ serverId: "a", serverName: "A", succeeded: true });
    native.handlers.join_server = () => {
      throw { kind: "launch_failed", message: "Could not hand the join request to Steam. Is Steam installed?" };
    };
    await inspector.select("b");
    expect((await inspector.join({ id: "b", name: "B" }))?.kind).toBe("launch_failed");
    expect(inspector.joinError.value?.kind).toBe("launch_failed");
    // The native side recorded the refused join: the history shows it at once, not after a restart.
    expect(saved.launchHistory.value[0]).toMatchObject({ serverId: "b", succeeded: false });
    expect(inspector.joining.value).toBe(false);

    // A join asked for elsewhere (the slot message) is answered to its caller, not under another server's Join.
    inspector.joinError.value = null;
    expect((await inspector.join({ id: "c", name: "C" }))?.kind).toBe("launch_failed");
    expect(inspector.joinError.value).toBeNull();
  });

  it("opens pages and invites through the native side, quietly on failure", async () => {
    const { native, inspector } = inspectorOf();
    native.handlers.open_server_page = () => {
      throw { kind: "open_failed", message: "Could not open the Brackenfield page." };
    };
    inspector.openServerPage("a");
    inspector.openDiscordInvite("abc");
    await flush();
    expect(native.calls.map((c) => [c.name, c.args])).toEqual([
      ["open_server_page", { id: "a" }],
      ["open_discord_invite", { code: "abc" }],
    ]);
  });
});
