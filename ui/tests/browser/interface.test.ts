/** The interface as players meet it: the floating inspector, the table's grid, and the details that were wrong. */
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { calls, openPage, standardHandlers, startHarness, withOverrides, type Harness } from "../support/page";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const FIRST = "#row-00000000-0000-4000-8000-000000000001";
const FAINT = "rgb(132, 145, 155)";

async function open(width: number, handlers = standardHandlers): Promise<Page> {
  const page = await openPage(harness, handlers, { width, height: 880 });
  await page.locator(FIRST).waitFor();
  return page;
}

describe("the floating inspector", () => {
  it("closes from every face with its control or Escape, handing the keyboard back to the list", async () => {
    for (const width of [1000, 1120]) {
      const page = await open(width);
      const inspector = page.getByRole("complementary", { name: "Server inspector" });
      // Nothing selected: nothing floats over the list.
      expect(await inspector.isVisible()).toBe(false);
      await page.locator(FIRST).click();
      await page.getByRole("button", { name: "Join server" }).waitFor();
      await page.getByRole("button", { name: "Close inspector" }).click();
      expect(await inspector.isVisible()).toBe(false);
      expect(await page.evaluate(() => document.activeElement?.id)).toBe("server-rows");
      expect(await page.locator(FIRST).getAttribute("aria-selected")).toBe("true");
      // The pager and the filters are reachable again.
      await page.getByRole("button", { name: "Next page" }).click({ trial: true });
      // Enter on the selected row brings it back; Escape puts it away.
      await page.keyboard.press("Enter");
      await inspector.waitFor();
      await page.keyboard.press("Escape");
      expect(await inspector.isVisible()).toBe(false);
      expect(await page.evaluate(() => document.activeElement?.id)).toBe("server-rows");
      await page.context().close();
    }

    // The error face and the loading face have the control too.
    const page = await open(1000, withOverrides(`{ get_server() { return { __reject: { kind: "not_found", message: "Server not found." } }; } }`));
    await page.locator(FIRST).click();
    await page.getByText("Could not load server").waitFor();
    await page.getByRole("button", { name: "Close inspector" }).click();
    expect(await page.getByRole("complementary", { name: "Server inspector" }).isVisible()).toBe(false);
    await page.context().close();
    const loading = await open(1000, withOverrides(`{ get_server() { return { __defer: true }; } }`));
    await loading.locator(FIRST).click();
    await loading.getByText("Loading…").waitFor();
    await loading.keyboard.press("Escape");
    expect(await loading.getByRole("complementary", { name: "Server inspector" }).isVisible()).toBe(false);
    await loading.context().close();
  });

  it("lies over the rows only: the toolbar, the filters, a banner and the pager stay usable, and its close control has its own strip", async () => {
    const long = "W".repeat(300);
    const handlers = withOverrides(`{ get_server(args) { const d = ${standardHandlers}.get_server.call(this, args); d.name = "${long}"; return d; } }`);
    // What the pointer would hit at the middle of an element is that element: nothing lies over it.
    const reachable = (page: Page, selector: string) =>
      page.locator(selector).evaluateAll((els) =>
        els.map((el) => {
          const box = el.getBoundingClientRect();
          const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
          return hit !== null && (el === hit || el.contains(hit)) ? "" : `${el.getAttribute("aria-label") ?? el.textContent} is covered`;
        }),
      );
    for (const width of [1000, 1120]) {
      const page = await open(width, handlers);
      await page.locator(FIRST).click();
      await page.getByRole("button", { name: "Join server" }).waitFor();
      for (const selector of [".toolbar .picker-button", ".toolbar .chip", ".min-players input", ".search input", ".pager button"]) {
        expect((await reachable(page, selector)).filter(Boolean), `${selector} at ${width}`).toEqual([]);
      }
      const close = (await page.getByRole("button", { name: "Close inspector" }).boundingBox())!;
      const title = (await page.locator(".inspector-title").boundingBox())!;
      expect(close.y + close.height).toBeLessThanOrEqual(title.y);
      await page.context().close();
    }
    // An error banner keeps its Retry; Favourites keep their Refresh.
    const failing = await openPage(
      harness,
      withOverrides(`{ list_servers(args) { this.n = (this.n ?? 0) + 1; return this.n === 1 ? ${standardHandlers}.list_servers.call(this, args) : { __reject: { kind: "timeout", message: "The Brackenfield API did not answer in time." } }; } }`),
      { width: 1000, height: 880 },
    );
    await failing.locator(FIRST).click();
    await failing.getByRole("button", { name: "Join server" }).waitFor();
    await failing.getByRole("button", { name: "Next page" }).click();
    await failing.getByRole("alert").waitFor();
    expect((await reachable(failing, ".banner-error .link")).filter(Boolean)).toEqual([]);
    await failing.getByRole("button", { name: /^Favorites/ }).click();
    await failing.getByRole("button", { name: "Refresh" }).waitFor();
    expect((await reachable(failing, ".toolbar .link")).filter(Boolean)).toEqual([]);
    await failing.context().close();
  });

  it("leaves the toolbar on one line from 1,280 px, a filter set and a server shown, and starts below it", async () => {
    for (const width of [1280, 1400, 1920]) {
      const page = await open(width);
      await page.locator(FIRST).click();
      await page.getByRole("button", { name: "Join server" }).waitFor();
      await page.locator(".chip", { hasText: "Official" }).click();
      await page.getByRole("button", { name: "Clear filters" }).waitFor();
      const middles = await page.locator(".toolbar > :not(.spacer)").evaluateAll((els) => els.map((el) => el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2));
      expect(Math.max(...middles) - Math.min(...middles), `at ${width}`).toBeLessThan(2);
      // Beside the list, the inspector begins where the toolbar ends, and the list keeps clear of it.
      const toolbar = (await page.locator(".toolbar").boundingBox())!;
      const inspector = (await page.locator(".inspector").boundingBox())!;
      const body = (await page.locator(".tbody").boundingBox())!;
      expect(Math.round(inspector.y)).toBe(Math.round(toolbar.y + toolbar.height));
      expect(body.x + body.width).toBeLessThanOrEqual(inspector.x + 0.5);
      await page.context().close();
    }
  });

  it("stays beside the list at 1,121 px, with no close control and deaf to Escape", async () => {
    const page = await open(1121);
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Join server" }).waitFor();
    expect(await page.getByRole("button", { name: "Close inspector" }).isVisible()).toBe(false);
    await page.keyboard.press("Escape");
    expect(await page.getByRole("button", { name: "Join server" }).isVisible()).toBe(true);
    await page.context().close();
  });
});

describe("the server table", () => {
  it("puts every cell under its header, scroll bar or not", async () => {
    for (const perPage of [100, 5]) {
      const page = await open(
        1400,
        withOverrides(`{ get_local_state() { return { settings: { perPage: ${perPage}, autoRefresh: false, refreshIntervalSecs: 60, discordPresence: true }, favorites: [], recents: [], history: [] }; } }`),
      );
      const edges = await page.evaluate(() => {
        const spans = (el: Element) => [...el.children].map((c) => c.getBoundingClientRect()).map((r) => [Math.round(r.left), Math.round(r.right)]);
        const scroller = document.querySelector(".tbody")!;
        return { header: spans(document.querySelector(".thead")!), row: spans(document.querySelector(".row")!), scrolls: scroller.scrollHeight > scroller.clientHeight };
      });
      expect(edges.scrolls).toBe(perPage === 100);
      expect(edges.row).toEqual(edges.header);
      await page.context().close();
    }
  });

  it("shows only whole columns at every width, folding them in order", async () => {
    const expected: [number, string][] = [
      [1000, "name marks players queue ping region mods platform"],
      [1120, "name marks players queue ping region mods platform"],
      [1121, "name marks players queue ping platform"],
      [1200, "name marks players queue ping mods platform"],
      [1265, "name marks players queue ping mods platform"],
      [1400, "name marks players queue ping region mods platform"],
    ];
    for (const [width, columns] of expected) {
      const page = await open(width);
      const fit = await page.evaluate(() => {
        const head = document.querySelector(".thead")!;
        const row = document.querySelector(".row")!;
        const right = document.querySelector(".tbody")!.getBoundingClientRect().left + document.querySelector<HTMLElement>(".tbody")!.clientWidth;
        return {
          columns: head.getAttribute("data-columns"),
          cells: row.children.length,
          lastRight: Math.max(...[...head.children, ...row.children].map((c) => c.getBoundingClientRect().right)),
          right,
          name: document.querySelector(".cell-name")!.getBoundingClientRect().width,
        };
      });
      expect([width, fit.columns]).toEqual([width, columns]);
      expect(fit.cells).toBe(columns.split(" ").length);
      expect(fit.lastRight).toBeLessThanOrEqual(fit.right);
      expect(fit.name).toBeGreaterThanOrEqual(170);
      await page.context().close();
    }
  });

  it("makes badges only of known platforms and titles only known error kinds", async () => {
    const page = await open(
      1400,
      withOverrides(`{
        list_servers({ query }) {
          if (query.search === "fail") return { __reject: { kind: "constructor", message: "odd failure" } };
          const row = Object.assign({}, this.fleet[1], { platforms: ["constructor", "toString", "pc", "__proto__", "hasOwnProperty"] });
          return { servers: [row], totalServers: 1, totalPages: 1, currentPage: 1, filteredOut: 0, dataset: null };
        },
      }`),
    );
    expect(await page.locator(`${FIRST} .badge`).count()).toBe(1);
    expect(await page.locator(`${FIRST} .badge`).getAttribute("aria-label")).toBe("PC");
    await page.getByLabel("Search servers").fill("fail");
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").innerText()).toMatch(/^Request failed\s+odd failure/);
    await page.context().close();
  });

  it("draws every text of a server that is not online faint", async () => {
    const page = await open(1400);
    // Server 0000 is not online; its queue, region and mods cells have colours of their own otherwise.
    const colours = await page.locator("#row-00000000-0000-4000-8000-000000000000 .cell").evaluateAll((cells) => cells.map((c) => getComputedStyle(c).color));
    expect(colours.length).toBe(8);
    expect(new Set(colours)).toEqual(new Set([FAINT]));
    await page.context().close();
  });

  it("keeps the pager on the page shown when a page change fails", async () => {
    const page = await open(1400, withOverrides(`{ list_servers(args) { if (args.query.page === 2) return { __reject: { kind: "timeout", message: "timed out" } }; return ${standardHandlers}.list_servers.call(this, args); } }`));
    await page.getByText("1 / 13").waitFor();
    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByRole("alert").waitFor();
    expect(await page.locator(".pager").innerText()).toContain("1 / 13");
    expect(await page.locator(FIRST).isVisible()).toBe(true);
    await page.context().close();
  });

  it("is one Tab stop: arrows move, F stars the selected row, and a hovered selection still looks selected", async () => {
    const page = await open(1400);
    const list = page.getByRole("listbox", { name: "Servers" });
    expect(await page.locator(".rows [tabindex]:not([tabindex='-1']), .rows button:not([tabindex='-1'])").count()).toBe(0);
    await list.focus();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.waitForFunction(() => document.querySelector("[aria-selected=true]")?.id === "row-00000000-0000-4000-8000-000000000001");
    await page.keyboard.press("f");
    await page.waitForFunction(() => (window as any).__calls.some((c: any) => c.name === "toggle_favorite"));
    expect((await calls(page, "toggle_favorite"))[0]!.args).toEqual({ id: "00000000-0000-4000-8000-000000000001" });
    // Tab leaves the table at once: past the pager, the inspector (once the row settled and its
    // server is shown there).
    await page.getByRole("button", { name: "Join server" }).waitFor();
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Next page");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.closest(".inspector") !== null)).toBe(true);

    const selectedLook = await page.locator(FIRST).evaluate((el) => getComputedStyle(el).backgroundColor);
    await page.locator(FIRST).hover();
    expect(await page.locator(FIRST).evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(selectedLook);
    await page.context().close();
  });
});

describe("inspector and settings details", () => {
  it("puts the history's clear action by its list and ends long mod versions with an ellipsis", async () => {
    const history = `Array.from({ length: 3 }, (_, i) => ({ serverId: "s" + i, serverName: "Server " + i, launchedAt: 1700000000, succeeded: true }))`;
    const page = await open(
      1400,
      withOverrides(`{
        get_local_state() { return { settings: { perPage: 100, autoRefresh: true, refreshIntervalSecs: 60, discordPresence: true }, favorites: [], recents: [], history: ${history} }; },
        get_server(args) {
          const detail = ${standardHandlers}.get_server.call(this, args);
          detail.mods[0].version = "1.2.3-experimental-build-20261215";
          return detail;
        },
      }`),
    );
    await page.locator(FIRST).click();
    const version = page.locator(".mod-version").first();
    await version.waitFor();
    expect(await version.evaluate((el) => [getComputedStyle(el).textOverflow, el.scrollWidth > el.clientWidth])).toEqual(["ellipsis", true]);
    expect(await version.getAttribute("title")).toBe("1.2.3-experimental-build-20261215");

    await page.getByRole("button", { name: /Settings/ }).click();
    const button = await page.getByRole("button", { name: "Clear history and recents" }).boundingBox();
    const heading = await page.getByRole("heading", { name: "Launch history" }).boundingBox();
    const list = await page.locator(".launch-list").boundingBox();
    expect(button!.x - (heading!.x + heading!.width)).toBeLessThanOrEqual(24);
    expect(button!.x + button!.width).toBeLessThanOrEqual(list!.x + list!.width);
    await page.context().close();
  });

  it("shows a refused link over the window without moving the views, and Copy link beside the other actions", async () => {
    const page = await open(1400);
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Copy link" }).waitFor();
    const before = await page.locator(".nav").boundingBox();
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("bkf:link", { detail: { serverId: null, message: "This link does not open a server: brackenfield://x" } })));
    await page.getByRole("alert").filter({ hasText: "Link not opened" }).waitFor();
    expect(await page.locator(".nav").boundingBox()).toEqual(before);
    // Every action of the inspector's foot stays on one line.
    const heights = await page.locator(".inspector-foot .button-row .button").evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect().height));
    expect(new Set(heights).size).toBe(1);
    await page.getByRole("alert").filter({ hasText: "Link not opened" }).getByRole("button", { name: "Close" }).click();
    expect(await page.locator(".link-message").count()).toBe(0);
    // A good link opens its server.
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("bkf:link", { detail: { serverId: "00000000-0000-4000-8000-000000000005", message: null } })));
    await page.locator("#row-00000000-0000-4000-8000-000000000005[aria-selected=true]").waitFor();
    await page.context().close();
  });
});

describe("the faults of look", () => {
  it("cuts a very long name to a few lines, keeps the legend's pairs whole and each mark in its place", async () => {
    const long = "W".repeat(6000);
    const page = await open(
      1400,
      withOverrides(`{ get_server(args) { const d = ${standardHandlers}.get_server.call(this, args); d.name = "${long}"; return d; } }`),
    );
    await page.locator(FIRST).click();
    const join = page.getByRole("button", { name: "Join server" });
    await join.waitFor();
    const title = page.locator(".inspector-title");
    expect((await title.boundingBox())!.height).toBeLessThanOrEqual(100);
    expect(await title.getAttribute("title")).toBe(long);
    const box = (await join.boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(880);
    // Each legend pair sits on one line.
    await page.locator(".legend").waitFor();
    const pairs = await page.locator(".legend > div").evaluateAll((spans) => spans.map((s) => s.getClientRects().length));
    expect(pairs.every((lines) => lines === 1)).toBe(true);
    // The BattlEye mark is in the same place in a row with every mark and in one with it alone.
    const left = (row: string) => page.locator(`${row} .mark-battleye`).evaluate((el) => el.getBoundingClientRect().left);
    expect(await left("#row-00000000-0000-4000-8000-000000000000")).toBe(await left(FIRST));
    await page.context().close();
  });

  it("shows a freed slot below the page in a landmark of its own, last for the keyboard, covering no action; a refused join says why there", async () => {
    const refused = "Could not hand the join request to Steam. Is Steam installed?";
    const page = await open(1400, withOverrides(`{ join_server() { return this.joined++ ? "steam://x" : { __reject: { kind: "launch_failed", message: "${refused}" } }; }, joined: 0 }`));
    await page.locator(FIRST).click();
    const join = page.getByRole("button", { name: "Join server" });
    await join.waitFor();
    await page.evaluate(() => {
      const freed = { serverId: "00000000-0000-4000-8000-000000000003", serverName: "Server 0003", startedAt: 0, endsAt: 0, checkedAt: null };
      window.dispatchEvent(new CustomEvent("bkf:watches", { detail: { watches: [], freed } }));
    });
    const notice = page.getByRole("region", { name: "Slot alert" });
    await notice.waitFor();
    expect(await notice.evaluate((el) => getComputedStyle(el).backgroundColor)).not.toBe(
      await page.evaluate(() => {
        const probe = document.createElement("div");
        probe.className = "banner banner-error";
        document.body.append(probe);
        const colour = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return colour;
      }),
    );
    // Nothing the player can press lies under it.
    const box = (await notice.boundingBox())!;
    const covered = await page.locator("main button:visible, main input:visible, main .tbody").evaluateAll(
      (controls, b) =>
        controls
          .map((c) => [c.getBoundingClientRect(), c.textContent] as const)
          .filter(([r]) => r.width > 0 && r.right > b.x && r.left < b.x + b.width && r.bottom > b.y && r.top < b.y + b.height)
          .map(([, text]) => text),
      box,
    );
    expect(covered).toEqual([]);
    expect((await join.boundingBox())!.y + (await join.boundingBox())!.height).toBeLessThanOrEqual(box.y);
    // Last in the Tab order, and its Close is not the window's Close.
    const last = await page.evaluate(() => {
      const all = [...document.querySelectorAll<HTMLElement>("button:not([disabled]), input, [tabindex='0']")].filter((e) => e.getClientRects().length > 0);
      return all.at(-1)?.getAttribute("aria-label") ?? all.at(-1)?.textContent;
    });
    expect(last).toBe("Close slot alert");
    expect(await page.getByRole("button", { name: "Close", exact: true }).count()).toBe(1);
    await page.getByRole("status").filter({ hasText: "Slot alert: A slot is free on Server 0003." }).waitFor({ state: "attached" });

    // Steam refused: the message stays and says why; the next try goes through and the message goes.
    await notice.getByRole("button", { name: "Join" }).click();
    await notice.getByRole("alert").filter({ hasText: refused }).waitFor();
    expect(await page.locator(".inspector-foot .error-text").count()).toBe(0);
    await notice.getByRole("button", { name: "Join" }).click();
    await notice.waitFor({ state: "detached" });
    expect((await calls(page, "join_server")).map((c) => c.args.id)).toEqual(["00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000003"]);
    // The keyboard went from the message to the list, not to the document.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("listbox");
    await page.context().close();
  });

  it("keeps the keyboard in the inspector when a watch's button goes as its watch fires", async () => {
    const page = await open(1400);
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Join server" }).waitFor();
    const watch = { serverId: "00000000-0000-4000-8000-000000000001", serverName: "Server 0001", startedAt: 0, endsAt: 0, checkedAt: null };
    await page.evaluate((w) => window.dispatchEvent(new CustomEvent("bkf:watches", { detail: { watches: [w], freed: null } })), watch);
    const stop = page.getByRole("button", { name: "Stop watching", exact: true });
    await stop.focus();
    await page.evaluate((w) => window.dispatchEvent(new CustomEvent("bkf:watches", { detail: { watches: [], freed: w } })), watch);
    await stop.waitFor({ state: "detached" });
    await page.waitForFunction(() => document.activeElement !== document.body);
    expect(await page.evaluate(() => !!document.activeElement?.closest(".inspector"))).toBe(true);
    await page.context().close();
  });

  it("lets the clock redraw only the words that tell the time, never a whole view", async () => {
    const page = await openPage(harness, standardHandlers, { width: 1400, height: 880 }, { fakeClock: true, initScript: "window.__bkfRenders = {};" });
    await page.locator(FIRST).waitFor();
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Join server" }).waitFor();
    await page.clock.runFor(2_000);
    const renders = () => page.evaluate(() => ({ ...(window as any).__bkfRenders }) as Record<string, number>);
    const before = await renders();
    // Twenty ticks of the clock, with nothing else due (the status check and the refresh wait a minute).
    for (let i = 0; i < 20; i++) await page.clock.runFor(1_000);
    expect(await renders()).toEqual(before);

    // The recent list says how long ago its first server was seen: those words follow the clock, the view does not.
    await page.locator(".nav-item").nth(2).click();
    const lede = page.locator(".lede");
    await lede.waitFor();
    await page.clock.runFor(2_000);
    const shown = await lede.innerText();
    const onRecent = await renders();
    for (let i = 0; i < 90; i++) await page.clock.runFor(1_000);
    expect(await lede.innerText()).not.toBe(shown);
    expect(await renders()).toEqual(onRecent);
    await page.context().close();
  });
});
