import { signal } from "@preact/signals";
import { describe, expect, it } from "vitest";

import type { PingResult, ServerSummary } from "../../src/lib/types";
import { InspectorModel } from "../../src/models/inspectorModel";
import { SavedListsModel } from "../../src/models/savedListsModel";
import type { ColumnSort } from "../../src/models/sort";
import { FakeEnvironment, fakeBridge, flush, server } from "../support/fakeBridge";

function inspectorOf() {
  const { native, bridge } = fakeBridge();
  const env = new FakeEnvironment();
  const saved = new SavedListsModel(bridge, env, signal<ColumnSort | null>(null), signal<Record<string, PingResult>>({}));
  const inspector = new InspectorModel(bridge, saved, signal<ServerSummary[]>([server("a"), server("b")]));
  return { native, saved, inspector };
}

describe("the inspector model", () => {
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

  it("records a join that Steam took, and shows one it did not", async () => {
    const { native, saved, inspector } = inspectorOf();
    native.handlers.join_server = () => "steam://run/1874880//x/";
    await inspector.join({ id: "a", name: "A" });
    expect(saved.launchHistory.value[0]).toMatchObject({ serverId: "a", serverName: "A", succeeded: true });
    native.handlers.join_server = () => {
      throw { kind: "launch_failed", message: "Could not hand the join request to Steam. Is Steam installed?" };
    };
    await inspector.join({ id: "b", name: "B" });
    expect(inspector.joinError.value?.kind).toBe("launch_failed");
    expect(saved.launchHistory.value[0]!.serverId).toBe("a");
    expect(inspector.joining.value).toBe(false);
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
