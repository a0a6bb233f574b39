import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { calls, openPage, standardHandlers, startHarness, withOverrides, type Harness } from "../support/page";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});


describe("server browser in Chromium", () => {
  it("draws the first page, region latencies and the context text", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.getByText("Server 0000").waitFor();
    expect(await page.locator(".context").innerText()).toMatch(/1,234 servers\s*45,678 players online/);
    expect(await page.locator(".footer").first().innerText()).toContain("100 shown of 1,234 matched");
    expect(await page.locator("#row-00000000-0000-4000-8000-000000000000 .ping-good").innerText()).toBe("24");
    expect(await page.locator(".row").count()).toBeLessThan(60);
    await page.context().close();
  });

  it("debounces typing into one request and filters reload page 1", async () => {
    const page = await openPage(harness, standardHandlers, undefined, { fakeClock: true });
    await page.getByText("Server 0000").waitFor();
    // From here on no timer fires unless the test moves the clock.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByText("2 / 13").waitFor();
    const before = (await calls(page, "list_servers")).length;
    const search = page.getByLabel("Search servers");
    await search.pressSequentially("server 0");
    await page.clock.runFor(200);
    await search.pressSequentially("1");
    await page.clock.runFor(249);
    expect((await calls(page, "list_servers")).length).toBe(before);
    await page.clock.runFor(1);
    await page.waitForFunction((n) => (window as any).__calls.filter((c: any) => c.name === "list_servers").length > n, before);
    await page.clock.runFor(1000);
    const searches = (await calls(page, "list_servers")).slice(before);
    expect(searches.length).toBe(1);
    expect(searches[0]!.args.query).toMatchObject({ search: "server 01", page: 1 });

    await page.getByRole("button", { name: "Official" }).click();
    const lastQuery = () => (window as any).__calls.filter((c: any) => c.name === "list_servers").at(-1).args.query;
    await page.waitForFunction(`(${lastQuery})().official === true`);
    expect((await calls(page, "list_servers")).at(-1)!.args.query).toMatchObject({ official: true, page: 1 });
    expect(await page.getByRole("button", { name: "Official" }).getAttribute("data-state")).toBe("on");
    await page.getByRole("button", { name: "Clear filters" }).first().click();
    await page.waitForFunction(`(${lastQuery})().official === null`);
    await page.context().close();
  });

  it("sorts by header: page only first, then back to the server's order", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.getByText("Server 0000").waitFor();
    const before = (await calls(page, "list_servers")).length;
    await page.getByRole("button", { name: "Sorted by players across all matching servers" }).click();
    await page.getByRole("button", { name: "Sorted by players — reorders this page only" }).waitFor();
    expect((await calls(page, "list_servers")).length).toBe(before);
    expect(await page.locator(".footer").first().innerText()).toContain("sorted by players within this page");
    await page.getByRole("button", { name: "Sorted by players — reorders this page only" }).click();
    await page.getByRole("button", { name: "Sorted by players across all matching servers" }).waitFor();
    expect((await calls(page, "list_servers")).length).toBe(before + 1);
    await page.context().close();
  });

  it("moves the selection with the keyboard", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.getByText("Server 0000").waitFor();
    const list = page.getByRole("listbox", { name: "Servers" });
    await list.focus();
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => (window as any).__calls.some((c: any) => c.name === "get_server"));
    expect((await calls(page, "get_server"))[0]!.args.id).toBe("00000000-0000-4000-8000-000000000000");
    await page.keyboard.press("End");
    await page.waitForFunction(() => (window as any).__calls.filter((c: any) => c.name === "get_server").length === 2);
    expect((await calls(page, "get_server"))[1]!.args.id).toBe("00000000-0000-4000-8000-000000000099");
    expect(await list.getAttribute("aria-activedescendant")).toBe("row-00000000-0000-4000-8000-000000000099");
    await page.locator("#row-00000000-0000-4000-8000-000000000099").waitFor();
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => (window as any).__calls.filter((c: any) => c.name === "get_server").length === 3);
    expect((await calls(page, "get_server"))[2]!.args.id).toBe("00000000-0000-4000-8000-000000000099");
    await page.context().close();
  });

  it("keeps the last rows when a reload fails", async () => {
    const page = await openPage(
      harness,
      withOverrides(`{ n: 0, list_servers(a) { return this.n++ === 0 ? ${standardHandlers}.list_servers.call(this, a) : { __reject: { kind: "offline", message: "could not reach the Brackenfield API" } }; } }`),
    );
    await page.getByText("Server 0000").waitFor();
    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").innerText()).toContain("Offline");
    expect(await page.getByText("Server 0000").count()).toBe(1);
    await page.context().close();
  });

  it("scrolls a 500-row page with only a window of rows in the document", async () => {
    const page = await openPage(
      harness,
      withOverrides(`{ get_local_state() { return { settings: { perPage: 500, autoRefresh: false, refreshIntervalSecs: 60, discordPresence: true }, favorites: [], recents: [], history: [] }; } }`),
      undefined,
      // The number of rows in the document at every frame.
      { initScript: `window.__rowsPerFrame = []; const tick = () => { window.__rowsPerFrame.push(document.querySelectorAll(".row").length); requestAnimationFrame(tick); }; requestAnimationFrame(tick);` },
    );
    await page.getByText("Server 0000").waitFor();
    expect(await page.locator(".footer").first().innerText()).toContain("500 shown");
    const visibleHeight = await page.locator(".tbody").evaluate((el) => el.clientHeight);
    expect(visibleHeight).toBeLessThan(880);
    const inView = Math.ceil(visibleHeight / 30);
    // The first frame with rows draws those in view (and a step's worth); the margin below follows.
    await page.waitForFunction((n) => (window as any).__rowsPerFrame.at(-1) > n, inView + 2);
    const perFrame = (await page.evaluate(() => (window as any).__rowsPerFrame)) as number[];
    const firstDrawn = perFrame.find((n) => n > 0)!;
    expect(firstDrawn).toBeGreaterThanOrEqual(inView);
    expect(firstDrawn).toBeLessThanOrEqual(inView + 2);
    const drawn = await page.locator(".row").count();
    // The rows in view and three blocks of eight around them.
    expect(drawn).toBeLessThanOrEqual(inView + 24);
    await page.locator(".tbody").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.getByText("Server 0499").waitFor();
    expect(await page.getByText("Server 0000").count()).toBe(0);
    await page.context().close();
  });
});

describe("inspector in Chromium", () => {
  it("shows only B when A answers late, and drops A's follow-ups", async () => {
    const page = await openPage(
      harness,
      withOverrides(`{ get_server(args) { if (args.id.endsWith("000000000000")) return { __defer: true }; return ${standardHandlers}.get_server.call(this, args); } }`),
    );
    await page.getByText("Server 0000").waitFor();
    await page.getByText("Server 0000").click();
    await page.getByText("Server 0001").click();
    await page.locator(".inspector-title").getByText("Server 0001").waitFor();
    await page.evaluate(() => {
      const pending = (window as any).__pending.find((p: any) => p.name === "get_server");
      pending.resolve(Object.assign({}, (window as any).__handlers.fleet[0], { present: true, host: null, port: 0, fps: 0, activity: null, hostType: null, joinable: true, modSummary: { count: 0, knownSize: 0, knownSizeText: null, unresolvedCount: 0 }, mods: [] }));
    });
    await page.evaluate(() => new Promise((r) => setTimeout(() => setTimeout(r, 0), 0)));
    expect(await page.locator(".inspector-title").innerText()).toBe("Server 0001");
    expect((await calls(page, "get_server_history")).map((c) => c.args.id)).toEqual(["00000000-0000-4000-8000-000000000001"]);
    expect(await page.getByText("Ping (25% loss)").count()).toBe(1);
    expect(await page.getByRole("img", { name: "Population over the last 24h: peak 20, average 11" }).count()).toBe(1);
    expect(await page.getByText("1 of 2 mods missing, download size unknown. Arma Reforger downloads these when you join.").count()).toBe(1);
    await page.context().close();
  });

  it("removes the picture banner when the picture fails, and shows join results", async () => {
    const page = await openPage(
      harness,
      withOverrides(`{ joins: 0,
        get_server(args) { const s = ${standardHandlers}.get_server.call(this, args); s.scenarioThumbnailUrl = "https://ar-gcp-cdn.bistudio.com/image/x.jpg"; s.name = "Alpha | discord.gg/Alpha1)"; return s; },
        join_server() { return this.joins++ === 0 ? { __reject: { kind: "launch_failed", message: "Could not hand the join request to Steam. Is Steam installed?" } } : "steam://run/1874880//x/"; } }`),
    );
    await page.getByText("Server 0001").click();
    await page.getByRole("button", { name: "Join Discord" }).waitFor();
    await page.waitForFunction(() => !document.querySelector(".picture"));
    await page.getByRole("button", { name: "Join server" }).click();
    await page.getByText("Could not hand the join request to Steam. Is Steam installed?").waitFor();
    await page.getByRole("button", { name: "Join server" }).click();
    await page.waitForFunction(() => !document.querySelector(".inspector .error-text"));
    await page.getByRole("button", { name: /^Settings/ }).click();
    await page.locator(".launch-row").first().waitFor();
    expect(await page.locator(".launch-row").first().innerText()).toMatch(/Alpha \| discord.gg\/Alpha1\)\s*handed to Steam/);
    await page.context().close();
  });
});

describe("lists and settings in Chromium", () => {
  it("saves corrected settings and caps the history at 40 rows", async () => {
    const page = await openPage(
      harness,
      withOverrides(`{
        get_local_state() { return { settings: { perPage: 100, autoRefresh: true, refreshIntervalSecs: 60, discordPresence: true }, favorites: [], recents: [],
          history: Array.from({ length: 55 }, (_, i) => ({ serverId: "bm_" + i, serverName: "Joined " + i, launchedAt: 1700000000 - i, succeeded: i % 2 === 0 })) }; },
        update_settings({ settings }) { return { perPage: Math.min(500, Math.max(10, settings.perPage)), autoRefresh: settings.autoRefresh, refreshIntervalSecs: Math.max(15, settings.refreshIntervalSecs), discordPresence: settings.discordPresence }; } }`),
    );
    await page.getByRole("button", { name: /^Settings/ }).click();
    expect(await page.locator(".launch-row").count()).toBe(40);
    const perPage = page.getByLabel("Servers per page");
    await perPage.fill("5");
    await page.getByLabel("Refresh interval").fill("5");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForFunction(() => (document.querySelector('[aria-label="Servers per page"]') as HTMLInputElement).value === "10");
    expect(await page.getByLabel("Refresh interval").inputValue()).toBe("15");
    expect(await page.getByRole("button", { name: "Save changes" }).isDisabled()).toBe(true);
    expect((await calls(page, "list_servers")).at(-1)!.args.query).toMatchObject({ perPage: 10, page: 1 });
    await perPage.fill("900");
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForFunction(() => (document.querySelector('[aria-label="Servers per page"]') as HTMLInputElement).value === "500");
    // A value set with only a change event (a form filler, assistive technology) is taken, not drawn over.
    await page.getByLabel("Refresh interval").evaluate((field: HTMLInputElement) => {
      field.value = "120";
      field.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await page.getByRole("button", { name: "Save changes" }).click();
    await page.waitForFunction(() => (document.querySelector('[aria-label="Save changes"], .settings-buttons button') as HTMLButtonElement).disabled);
    expect((await calls(page, "update_settings")).at(-1)!.args.settings.refreshIntervalSecs).toBe(120);
    expect(await page.getByLabel("Refresh interval").inputValue()).toBe("120");
    await page.context().close();
  });

  it("shows favourites with the missing banner and takes an unstarred row out at once", async () => {
    const page = await openPage(
      harness,
      withOverrides(`{
        get_local_state() { return { settings: { perPage: 100, autoRefresh: true, refreshIntervalSecs: 60, discordPresence: true }, favorites: ["f1", "f2", "f3", "f4", "f5"], recents: [], history: [] }; },
        get_servers({ ids }) { return this.fleet.slice(0, 3).map((s, i) => Object.assign({}, s, { id: ids[i] })); },
        toggle_favorite() { return false; } }`),
    );
    await page.getByRole("button", { name: /^Favorites/ }).click();
    await page.getByText("Not in the current server index: 2 of 5.").waitFor();
    expect(await page.locator(".footer").innerText()).toContain("3 listed of 5 saved");
    // The star is drawn in the row, not a control nested inside the option; a click still unstars.
    expect(await page.locator("#row-f1").getByRole("button").count()).toBe(0);
    await page.locator("#row-f1 .star").click();
    await page.waitForFunction(() => !document.querySelector("#row-f1"));
    expect((await calls(page, "get_servers")).length).toBe(1);
    await page.context().close();
  });
});
