import { computed, signal } from "@preact/signals";
import { describe, expect, it } from "vitest";

import type { DatasetMeta, PingResult, Settings } from "../../src/lib/types";
import { BrowseModel } from "../../src/models/browseModel";
import { clearedFilters, filterBannerText, filtersActive, INITIAL_QUERY, minPlayersFromInput, nextChipValue, rateLimitText } from "../../src/models/browseRules";
import { FakeEnvironment, fakeClient } from "../support/fakeClient";
import { page, storedSettings } from "../support/fixtures";

function browser() {
  const { native, client } = fakeClient();
  const env = new FakeEnvironment();
  const settings = signal<Settings | null>(storedSettings);
  const view = signal("browse");
  const datasets: (DatasetMeta | null)[] = [];
  native.handlers.list_servers = () => page(["a", "b"]);
  const browse = new BrowseModel(client, env, {
    regionPings: signal<Record<string, PingResult>>({}),
    siteNames: signal(new Map<string, string>()),
    settings,
    showing: computed(() => view.value === "browse"),
    onDataset: (d) => datasets.push(d),
  });
  return { native, env, browse, view, datasets };
}

describe("the browser model", () => {
  it("loads a page, hands its dataset on and keeps the last good page when a reload fails", async () => {
    const { native, browse, datasets } = browser();
    await browse.loadPage();
    expect(browse.pageRows.value.map((r) => r.id)).toEqual(["a", "b"]);
    expect(browse.firstLoadPending.value).toBe(false);
    expect(datasets.length).toBe(1);
    native.handlers.list_servers = () => {
      throw { kind: "offline", message: "could not reach the Brackenfield API" };
    };
    await browse.loadPage();
    expect(browse.pageRows.value.length).toBe(2);
    expect(browse.totalServers.value).toBe(2);
    expect(browse.listError.value).toEqual({ kind: "offline", message: "could not reach the Brackenfield API" });
  });

  it("drops answers overtaken by a newer request", async () => {
    const { native, browse } = browser();
    delete native.handlers.list_servers;
    const first = browse.loadPage();
    const second = browse.loadPage();
    const [older, newer] = native.named("list_servers").slice(-2);
    newer!.resolve(page(["new"]));
    await second;
    older!.resolve(page(["old"]));
    await first;
    expect(browse.pageRows.value.map((r) => r.id)).toEqual(["new"]);
    expect(browse.listLoading.value).toBe(false);
  });

  it("debounces search to one request per pause", async () => {
    const { native, env, browse } = browser();
    browse.typeSearch("c");
    env.advance(100);
    browse.typeSearch("co");
    env.advance(249);
    expect(native.named("list_servers").length).toBe(0);
    env.advance(1);
    expect(native.named("list_servers").length).toBe(1);
    expect((native.named("list_servers")[0]!.args.query as { search: string; page: number }).search).toBe("co");
  });

  it("a changed filter returns to page 1; clearing keeps the sort and page size", async () => {
    const { native, browse } = browser();
    await browse.updateQuery({ page: 3, perPage: 50, sort: "name" });
    await browse.updateQuery({ official: true });
    expect(browse.query.value).toMatchObject({ page: 1, official: true });
    browse.searchText.value = "wolves";
    await browse.clearFilters();
    expect(browse.query.value).toEqual({ ...INITIAL_QUERY, sort: "name", perPage: 50 });
    expect(browse.searchText.value).toBe("");
    expect(native.named("list_servers").length).toBe(3);
  });

  it("the sort menu's ping sorts the page and asks the service for players", async () => {
    const { browse } = browser();
    await browse.chooseSort("ping");
    expect(browse.columnSort.value).toEqual({ key: "ping", dir: "asc" });
    expect(browse.query.value.sort).toBe("players");
    await browse.chooseSort("name");
    expect(browse.columnSort.value).toBeNull();
    expect(browse.query.value.sort).toBe("name");
  });

  it("auto-refreshes only while visible and shown, and its timers go with the model", async () => {
    const { native, env, browse, view } = browser();
    browse.startAutoRefresh();
    const count = () => native.named("list_servers").length;
    env.advance(14_999);
    expect(count()).toBe(0);
    env.advance(5_001); // the check at 20 s finds 15 s passed
    expect(count()).toBe(1);
    env.hidden = true;
    env.advance(60_000);
    expect(count()).toBe(1);
    env.hidden = false;
    view.value = "settings";
    env.advance(60_000);
    expect(count()).toBe(1);
    view.value = "browse";
    env.advance(5_000);
    expect(count()).toBe(2);
    browse.typeSearch("x");
    browse[Symbol.dispose]();
    expect(env.pending).toBe(0);
  });
});

describe("the browser's rules", () => {
  it("knows when filters are set, and reads the minimum-players field", () => {
    expect(filtersActive(INITIAL_QUERY)).toBe(false);
    expect(filtersActive({ ...INITIAL_QUERY, search: "  " })).toBe(false);
    expect(filtersActive({ ...INITIAL_QUERY, locked: false })).toBe(true);
    expect(filtersActive({ ...INITIAL_QUERY, ...clearedFilters(), sort: "name" })).toBe(false);
    expect([minPlayersFromInput(""), minPlayersFromInput("-3"), minPlayersFromInput("7.9"), minPlayersFromInput("x")]).toEqual([0, 0, 7, 0]);
    expect([nextChipValue(null), nextChipValue(true), nextChipValue(false)]).toEqual([true, false, null]);
    expect(filterBannerText(1)).toBe("1 server on this page hidden by the minimum-player filter.");
  });
});

describe("the rate-limit banner", () => {
  it.each([
    [30, 0, "Brackenfield is limiting requests; try again in 30 s."],
    [30, 12_500, "Brackenfield is limiting requests; try again in 18 s."],
    [30, 30_000, "Brackenfield is limiting requests; you can try again now."],
    [600, 0, "Brackenfield is limiting requests; try again in 10 min."],
    [undefined, 0, "Brackenfield is limiting requests; try again in a minute."],
  ])("says when to try again (Retry-After %s, %i ms later)", (after, elapsed, text) => {
    expect(rateLimitText(after, 1_000_000, 1_000_000 + elapsed)).toBe(text);
  });

  it("counts from when the refusal came", async () => {
    const { native, env, browse } = browser();
    native.handlers.list_servers = () => {
      throw { kind: "rate_limited", message: "rate limited by the Brackenfield API", retryAfterSecs: 30 };
    };
    env.advance(5000);
    await browse.loadPage();
    expect(browse.listError.value?.retryAfterSecs).toBe(30);
    expect(browse.listErrorAt.value).toBe(env.time);
  });
});
