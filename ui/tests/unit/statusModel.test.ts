import { describe, expect, it } from "vitest";

import { StatusModel, STATUS_POLL_MS } from "../../src/models/statusModel";
import { FakeEnvironment, fakeClient, flush } from "../support/fakeClient";
import { dataset } from "../support/fixtures";

function status() {
  const { native, client } = fakeClient();
  const env = new FakeEnvironment();
  native.handlers = {
    get_status: () => ({ apiReachable: true, dataset: null, reportedStatus: "ok", note: null }),
    get_fleet_now: () => ({ onlineServers: 1, players: 5, capacity: 10, queue: 0 }),
    ping_regions: () => ({ eu: { summary: { bestMs: 9, medianMs: 9, received: 3, sent: 3 } } }),
    list_ping_sites: () => [{ id: "eu", label: "Europe", regionGroup: "", address: null }],
  };
  return { native, env, model: new StatusModel(client, env) };
}

describe("the status model", () => {
  it("a failed status keeps the last known dataset", async () => {
    const { native, model } = status();
    model.start();
    await flush();
    expect(model.status.value?.apiReachable).toBe(true);
    model.noteDataset(dataset);
    native.handlers.get_status = () => {
      throw "down";
    };
    await model.refreshStatus();
    expect(model.status.value).toMatchObject({ apiReachable: false, note: null, reportedStatus: null });
    expect(model.status.value?.dataset?.snapshotAgeSeconds).toBe(5);
  });

  it("polls status and fleet, ticks the clock, and stops both when disposed", async () => {
    const { native, env, model } = status();
    model.start();
    await flush();
    expect(model.regionPings.value.eu?.summary?.medianMs).toBe(9);
    expect(model.pingSites.value.length).toBe(1);
    expect(model.fleet.value?.players).toBe(5);
    env.advance(STATUS_POLL_MS);
    expect(native.named("get_status").length).toBe(2);
    expect(native.named("get_fleet_now").length).toBe(2);
    expect(model.now.value).toBe(env.time);
    model[Symbol.dispose]();
    expect(env.pending).toBe(0);
  });

  it("neither ticks nor polls while the window is hidden, and catches up the moment it shows", async () => {
    const { native, env, model } = status();
    model.start();
    await flush();
    env.setHidden(true);
    const hiddenAt = model.now.value;
    expect(env.pending).toBe(0);
    env.advance(5 * STATUS_POLL_MS);
    expect(model.now.value).toBe(hiddenAt);
    expect(native.named("get_status").length).toBe(1);
    env.setHidden(false);
    await flush();
    expect(model.now.value).toBe(env.time);
    expect(native.named("get_status").length).toBe(2);
    expect(native.named("get_fleet_now").length).toBe(2);
    env.advance(1000);
    expect(model.now.value).toBe(env.time);
    // Hidden and shown again within a minute: no poll before it is due.
    env.setHidden(true);
    env.setHidden(false);
    expect(native.named("get_status").length).toBe(2);
    model[Symbol.dispose]();
    expect(env.pending).toBe(0);
  });

  it("started while the service was unreachable, asks for the sites again once it answers, and says so at once", async () => {
    const { native, model } = status();
    const up = { ...native.handlers };
    for (const name of ["get_status", "list_ping_sites", "ping_regions"])
      native.handlers[name] = () => {
        throw { kind: "offline", message: "The Brackenfield API could not be reached." };
      };
    model.start();
    await flush();
    expect(model.status.value?.apiReachable).toBe(false);
    expect(model.pingSites.value).toEqual([]);
    // A page arrives (Retry): the status is asked again now, and the sites and their latency follow.
    Object.assign(native.handlers, up);
    model.noteDataset(dataset);
    await flush();
    expect(model.status.value?.apiReachable).toBe(true);
    expect(model.pingSites.value.map((s) => s.id)).toEqual(["eu"]);
    expect(model.siteNames.value.get("eu")).toBe("Europe");
    expect(model.regionPings.value.eu?.summary?.medianMs).toBe(9);
    // Once known, they are not asked for again with each page.
    model.noteDataset(dataset);
    await flush();
    expect(native.named("list_ping_sites").length).toBe(2);
    expect(native.named("ping_regions").length).toBe(2);
  });
});
