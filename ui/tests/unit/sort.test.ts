import { describe, expect, it } from "vitest";

import { effectiveSort, headerClick, headerLook, pageOnlySort, regionText, sortRows } from "../../src/models/sort";
import type { ServerSummary } from "../../src/lib/types";
import { server } from "../support/fakeClient";

const rows = (specs: [string, number, string | null][]) =>
  specs.map(([id, players, site]) => server(id, { name: id, players, pingSiteId: site }) as ServerSummary);

describe("column sort", () => {
  const pings = { fast: { summary: { bestMs: 10, medianMs: 20, received: 3, sent: 3 } }, slow: { summary: { bestMs: 90, medianMs: 120, received: 3, sent: 3 } } };

  it("puts rows without a latency last in both directions, ordered by players then name", () => {
    const list = rows([
      ["b", 5, null],
      ["a", 5, "none"],
      ["s", 1, "slow"],
      ["f", 1, "fast"],
      ["c", 9, null],
    ]);
    expect(sortRows(list, { key: "ping", dir: "asc" }, pings).map((r) => r.id)).toEqual(["f", "s", "c", "a", "b"]);
    expect(sortRows(list, { key: "ping", dir: "desc" }, pings).map((r) => r.id)).toEqual(["s", "f", "c", "a", "b"]);
  });

  it("breaks ties by players descending then name ascending, whatever the direction", () => {
    const list = rows([
      ["z", 5, null],
      ["y", 9, null],
      ["x", 5, null],
    ]).map((r) => ({ ...r, modCount: 2 }));
    expect(sortRows(list, { key: "mods", dir: "asc" }, {}).map((r) => r.id)).toEqual(["y", "x", "z"]);
    expect(sortRows(list, { key: "mods", dir: "desc" }, {}).map((r) => r.id)).toEqual(["y", "x", "z"]);
    expect(sortRows(list, null, {})).toBe(list);
  });

  it("effectiveSort and pageOnlySort", () => {
    expect(effectiveSort(null, "players")).toEqual({ key: "players", dir: "desc" });
    expect(effectiveSort(null, "name")).toEqual({ key: "name", dir: "asc" });
    expect(effectiveSort(null, "newest")).toBeNull();
    expect(pageOnlySort(null, "players")).toBe(false);
    expect(pageOnlySort({ key: "players", dir: "desc" }, "players")).toBe(false);
    expect(pageOnlySort({ key: "players", dir: "asc" }, "players")).toBe(true);
    expect(pageOnlySort({ key: "players", dir: "desc" }, "name")).toBe(true);
    expect(pageOnlySort({ key: "queue", dir: "desc" }, "players")).toBe(true);
  });

  it("header clicks", () => {
    // From the initial query: Players sorts the page ascending, then back to the server's order.
    expect(headerClick("players", true, null, { sort: "players" })).toEqual({ kind: "column", sort: { key: "players", dir: "asc" } });
    expect(headerClick("players", true, { key: "players", dir: "asc" }, { sort: "players" })).toEqual({ kind: "server", sort: "players" });
    // Server reloads by name, a second click reverses the page only.
    expect(headerClick("name", true, null, { sort: "players" })).toEqual({ kind: "server", sort: "name" });
    expect(headerClick("name", true, null, { sort: "name" })).toEqual({ kind: "column", sort: { key: "name", dir: "desc" } });
    // With "newest", Players reloads sorted by players.
    expect(headerClick("players", true, null, { sort: "newest" })).toEqual({ kind: "server", sort: "players" });
    // Saved lists never reload.
    expect(headerClick("players", false, null, { sort: "newest" })).toEqual({ kind: "column", sort: { key: "players", dir: "desc" } });
  });

  it("header tooltips and arrows", () => {
    expect(headerLook("players", true, null, "players")).toEqual({ title: "Sorted by players across all matching servers", arrow: "▼", pageOnly: false });
    expect(headerLook("players", true, { key: "players", dir: "asc" }, "players")).toEqual({
      title: "Sorted by players — reorders this page only",
      arrow: "△",
      pageOnly: true,
    });
    expect(headerLook("name", false, { key: "name", dir: "asc" }, "players")).toEqual({ title: "Sorted by server", arrow: "▲", pageOnly: false });
    expect(headerLook("queue", true, null, "newest")).toEqual({ title: "Sort by queue", arrow: "", pageOnly: false });
    // Favourites and recents keep their stored order until a column sorts them: no arrow, and
    // a first click sorts by that column rather than reversing the browser's order.
    expect(headerLook("players", false, null, "players")).toEqual({ title: "Sort by players", arrow: "", pageOnly: false });
    expect(headerClick("players", false, null, { sort: "players" })).toEqual({ kind: "column", sort: { key: "players", dir: "desc" } });
  });

  it("names a region as the region filter does, and sorts by that name", () => {
    const names = new Map([
      ["eu-ams", "Amsterdam"],
      ["us-nyc", "New York"],
    ]);
    expect(regionText({ pingSiteId: "eu-ams", region: "EU" }, names)).toBe("Amsterdam");
    expect(regionText({ pingSiteId: "ap-sgp", region: "AS" }, names)).toBe("Ap Sgp");
    expect(regionText({ pingSiteId: null, region: "EU" }, names)).toBe("EU");
    const list = rows([
      ["n", 1, "us-nyc"],
      ["a", 1, "eu-ams"],
    ]);
    // By id "Eu Ams" < "Us Nyc"; by name "Amsterdam" < "New York" as well, so reverse it to tell.
    expect(sortRows(list, { key: "region", dir: "desc" }, {}, names).map((r) => r.id)).toEqual(["n", "a"]);
    expect(sortRows(list, { key: "region", dir: "asc" }, {}, new Map([["us-nyc", "Ashburn"]])).map((r) => r.id)).toEqual(["n", "a"]);
  });
});
