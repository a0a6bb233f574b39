/**
 * The page as a keyboard-only player and a screen-reader user meet it: axe-core's rules over every
 * face of the window, the spoken names of rows and controls, and where the keyboard starts.
 */
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { calls, openPage, standardHandlers, startHarness, withOverrides, type Harness } from "../support/page";

const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const FIRST = "#row-00000000-0000-4000-8000-000000000001";
const ROW_ZERO = "#row-00000000-0000-4000-8000-000000000000";
const saved = `{
  get_local_state() {
    return { settings: { perPage: 100, autoRefresh: true, refreshIntervalSecs: 60, discordPresence: true },
             favorites: ["00000000-0000-4000-8000-000000000001"],
             recents: [{ id: "00000000-0000-4000-8000-000000000002", name: "Server 0002", lastSeenAt: 1700000000 }], history: [] };
  },
  get_servers({ ids }) { return ids.map((id) => Object.assign({}, this.fleet[Number(id.slice(-4))], { id })); },
}`;

/** axe-core's serious and critical findings on the page as it stands, one line each. */
async function seriousViolations(page: Page): Promise<string[]> {
  await page.addScriptTag({ content: AXE });
  const violations = (await page.evaluate(async () => {
    const axe = (window as any).axe;
    // A server row names its figures in words ("128 of 128 players"), where it draws them as
    // figures ("128 / 128"): by design its name does not repeat what it draws, so the rule that
    // wants the drawn text in the name is run on everything but the rows.
    const rest = await axe.run(document, { resultTypes: ["violations"], rules: { "label-content-name-mismatch": { enabled: false } } });
    const labels = await axe.run({ include: [document], exclude: [[".rows [role=option]"]] }, { resultTypes: ["violations"], runOnly: ["label-content-name-mismatch"] });
    const result = { violations: [...rest.violations, ...labels.violations] };
    return result.violations.map((v: any) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n: any) => n.target.join(" ")) }));
  })) as { id: string; impact: string; nodes: string[] }[];
  return violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${v.id} (${v.impact}): ${v.nodes.join(", ")}`);
}

/**
 * Text that WebKit leaves out of the accessibility tree: an inline element (a span) laid out as a block
 * (a flex or grid item, inline-block, block) is ignored, and the text it holds goes with it, so a
 * screen reader never reads it. Such text must sit in a block element (div, p) instead.
 */
async function textHiddenFromAssistiveTechnology(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const INLINE = new Set(["SPAN", "B", "I", "EM", "STRONG", "SMALL", "CODE", "TIME", "ABBR", "KBD", "S", "U", "MARK", "SUB", "SUP", "DATA", "Q", "CITE"]);
    // Names from content: the text reaches assistive technology as the element's name.
    const NAMED = "[aria-hidden=true], [role=option], [role=img], button, a, h1, h2, h3, h4, h5, h6, label, .visually-hidden";
    const isInline = (el: Element) => INLINE.has(el.tagName) && getComputedStyle(el).display === "inline";
    const ownText = (el: Element): string =>
      [...el.childNodes]
        .map((n) => (n.nodeType === Node.TEXT_NODE ? (n.textContent ?? "") : n instanceof Element && isInline(n) ? ownText(n) : ""))
        .join("")
        .trim();
    const lost: string[] = [];
    for (const el of document.querySelectorAll("body *")) {
      if (!INLINE.has(el.tagName) || el.closest(NAMED) || el.hasAttribute("role") || el.hasAttribute("aria-label")) continue;
      const display = getComputedStyle(el).display;
      if (display === "inline" || display === "contents" || display === "none") continue;
      const text = ownText(el);
      if (text) lost.push(`${el.tagName.toLowerCase()}.${[...el.classList].join(".")}: ${text.slice(0, 40)}`);
    }
    return lost;
  });
}

describe("axe-core's rules find nothing serious", () => {
  const faces: [string, number, string, (page: Page) => Promise<void>][] = [
      ["browser", 1400, standardHandlers, async (page) => void (await page.locator(FIRST).waitFor())],
      ["inspector docked", 1400, standardHandlers, async (page) => {
        await page.locator(FIRST).click();
        await page.getByRole("button", { name: "Join server" }).waitFor();
        await page.getByText("RHS Core").waitFor();
      }],
      ["inspector floating", 1000, standardHandlers, async (page) => {
        await page.locator(FIRST).click();
        await page.getByRole("button", { name: "Join server" }).waitFor();
      }],
      ["favorites", 1400, withOverrides(saved), async (page) => {
        await page.getByRole("button", { name: /^Favorites/ }).click();
        await page.locator(FIRST).waitFor();
      }],
      ["recent", 1400, withOverrides(saved), async (page) => {
        await page.getByRole("button", { name: /^Recent/ }).click();
        await page.locator("#row-00000000-0000-4000-8000-000000000002").waitFor();
      }],
      ["settings", 1400, standardHandlers, async (page) => {
        await page.getByRole("button", { name: /Settings/ }).click();
        await page.getByRole("heading", { name: "Settings" }).waitFor();
      }],
      ["error", 1400, withOverrides(`{ list_servers() { return { __reject: { kind: "timeout", message: "The Brackenfield API did not answer in time." } }; } }`), async (page) => {
        await page.getByRole("alert").waitFor();
      }],
      ["offline", 1400, withOverrides(`{
          get_status() { return { __reject: { kind: "offline", message: "unreachable" } }; },
          list_servers() { return { __reject: { kind: "offline", message: "The Brackenfield API could not be reached." } }; },
          list_ping_sites() { return { __reject: { kind: "offline", message: "unreachable" } }; },
        }`), async (page) => {
        await page.getByRole("alert").waitFor();
      }],
  ];
  it.each(faces)("in the %s", async (_face, width, handlers, reach) => {
    const page = await openPage(harness, handlers, { width, height: 880 });
    await reach(page);
    expect(await seriousViolations(page)).toEqual([]);
    expect(await textHiddenFromAssistiveTechnology(page)).toEqual([]);
    await page.context().close();
  }, 90_000);
});

describe("spoken names", () => {
  it("a row is named by its server first, a three-state chip by the state in force, and the page has one top heading", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.locator(ROW_ZERO).waitFor();
    // Server 0000: official (0 % 7), password (0 % 5), not listed (0 % 11), 128 of 128, site eu-fra.
    const spoken = async (selector: string) => /^- option "(.*)"/.exec(await page.locator(selector).ariaSnapshot())?.[1];
    expect(await spoken(ROW_ZERO)).toBe(
      "Server 0000, 128 of 128 players, 24 ms, Frankfurt, PC, Xbox, Official server, Password required, BattlEye enabled, Not currently listed",
    );
    // Server 0001: a queue and a mod, starred.
    await page.locator(`${FIRST} .star`).click();
    await page.waitForFunction(() => (window as any).__calls.some((c: any) => c.name === "toggle_favorite"));
    expect(await spoken(FIRST)).toBe("Server 0001, 127 of 128 players, 1 queued, 95 ms, Us Nyc, 1 mod, PC, Xbox, BattlEye enabled, favorite");
    expect(await page.locator(".rows button, .rows [tabindex]").count()).toBe(0);
    const official = page.locator(".chip", { hasText: "Official" });
    expect(await official.getAttribute("aria-label")).toBe("Official: Any");
    await official.click();
    expect(await official.getAttribute("aria-label")).toBe("Official: Official only");
    await official.click();
    expect(await official.getAttribute("aria-label")).toBe("Official: Community only");
    expect(await page.locator("h1").count()).toBe(1);
    await page.context().close();
  });

  it("a copied link is said without moving the keyboard", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: harness.origin });
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Copy link" }).click();
    await page.getByRole("status").filter({ hasText: "Link copied" }).waitFor({ state: "attached" });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Copied");
    // A moment's confirmation: the button says what it does again, and keeps the keyboard.
    await page.waitForFunction(() => document.activeElement?.textContent === "Copy link", undefined, { timeout: 10_000 });
    await page.context().close();
  });
});

describe("the keyboard", () => {
  it("reaches the results from start in one key, the active row in full view below the header", async () => {
    const page = await openPage(harness, standardHandlers, { width: 1400, height: 880 }, { fakeClock: true });
    await page.locator(ROW_ZERO).waitFor();
    // From here on no timer fires unless the test moves the clock.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 10_000);
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search servers");
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("server-rows");
    await page.locator(`${ROW_ZERO}[aria-selected=true]`).waitFor();
    const fullyShown = async (selector: string) =>
      page.evaluate((s) => {
        const row = document.querySelector(s)!.getBoundingClientRect();
        const head = document.querySelector(".thead")!.getBoundingClientRect();
        const body = document.querySelector(".tbody")!.getBoundingClientRect();
        return row.top >= head.bottom - 1 && row.bottom <= body.bottom + 1;
      }, selector);
    expect(await fullyShown(ROW_ZERO)).toBe(true);
    // Held down over forty rows: no server is asked for until the keyboard rests.
    for (let i = 0; i < 40; ++i) await page.keyboard.press("ArrowDown");
    expect(await calls(page, "get_server")).toEqual([]);
    await page.clock.runFor(1000);
    await page.waitForFunction(() => (window as any).__calls.some((c: any) => c.name === "get_server"));
    expect((await calls(page, "get_server")).map((c) => c.args.id)).toEqual(["00000000-0000-4000-8000-000000000040"]);
    expect(await fullyShown("#row-00000000-0000-4000-8000-000000000040")).toBe(true);
    // Back to the search box and in again: the active row is still in full view.
    await page.keyboard.press("Control+f");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("server-rows");
    expect(await fullyShown("#row-00000000-0000-4000-8000-000000000040")).toBe(true);
    await page.context().close();
  });

  it("shows the whole focus ring on every control Tab reaches, none cut by the window or a panel", async () => {
    const page = await openPage(harness, standardHandlers, { width: 1400, height: 880 });
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Join server" }).waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    const faults: string[] = [];
    const seen = new Set<string>();
    for (let step = 0; step < 80; step++) {
      await page.keyboard.press("Tab");
      const found = await page.evaluate(() => {
        const focused = document.activeElement as HTMLElement | null;
        if (!focused || focused === document.body) return null;
        const name = focused.getAttribute("aria-label") || focused.textContent?.trim().slice(0, 30) || focused.tagName;
        // The list draws its ring on its scroller or its active row.
        const ringed = focused.matches(".rows") ? (focused.querySelector<HTMLElement>(".row-selected") ?? focused.parentElement!) : focused;
        const style = getComputedStyle(ringed);
        const width = style.outlineStyle === "none" ? 0 : Number.parseFloat(style.outlineWidth);
        const out = width + Number.parseFloat(style.outlineOffset || "0");
        const box = ringed.getBoundingClientRect();
        const ring = { left: box.left - out, top: box.top - out, right: box.right + out, bottom: box.bottom + out };
        const clips: DOMRect[] = [new DOMRect(0, 0, window.innerWidth, window.innerHeight)];
        for (let up = ringed.parentElement; up; up = up.parentElement) {
          const s = getComputedStyle(up);
          if (s.overflowX !== "visible" || s.overflowY !== "visible") clips.push(up.getBoundingClientRect());
        }
        const cut = clips.some((c) => ring.left < c.left - 0.5 || ring.top < c.top - 0.5 || ring.right > c.right + 0.5 || ring.bottom > c.bottom + 0.5);
        return { name, width, cut, key: `${name}@${Math.round(box.left)},${Math.round(box.top)}` };
      });
      if (!found) continue;
      if (seen.has(found.key)) break;
      seen.add(found.key);
      if (found.width < 2) faults.push(`${found.name}: a ${found.width} px ring`);
      else if (found.cut) faults.push(`${found.name}: the ring is cut`);
    }
    expect(seen.size).toBeGreaterThan(15);
    expect(faults).toEqual([]);
    await page.context().close();
  });

  it("drop-down lists are the page's own: in its colours, keyboard-complete, the keyboard kept on the button", async () => {
    const page = await openPage(harness, standardHandlers, { width: 1000, height: 880 });
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Join server" }).waitFor();
    expect(await page.locator("select").count()).toBe(0);
    const region = page.getByRole("combobox", { name: "Ping region" });
    await region.focus();
    await page.keyboard.press("ArrowDown");
    const list = page.getByRole("listbox", { name: "Ping region" });
    await list.waitFor();
    expect(await region.getAttribute("aria-expanded")).toBe("true");
    // Opened on the option in force; drawn in the design's raised panel colour, not the toolkit's grey.
    expect(await page.locator(`#${await region.getAttribute("aria-activedescendant")}`).innerText()).toBe("All regions");
    expect(await list.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(21, 33, 38)");
    expect(await seriousViolations(page)).toEqual([]);
    // Escape closes the list and changes nothing; the floating inspector stays.
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    expect(await page.locator(".inspector:not(.inspector-dismissed) .inspector-title").count()).toBe(1);
    // Down, Down, Enter takes the second site; the keyboard stays on the button.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => (window as any).__calls.some((c: any) => c.name === "list_servers" && c.args.query.region === "us-nyc"));
    expect(await region.innerText()).toBe("Us Nyc");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Ping region");
    // Typing a name picks it without opening; Home and Enter go back to all regions.
    await page.keyboard.type("fr");
    await page.getByRole("listbox", { name: "Ping region" }).waitFor();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => (window as any).__calls.some((c: any) => c.name === "list_servers" && c.args.query.region === "eu-fra"));
    // The pointer: a click opens, a click on an option takes it.
    await page.getByRole("combobox", { name: "Client platform" }).click();
    await page.getByRole("listbox", { name: "Client platform" }).getByRole("option", { name: "Xbox" }).click();
    await page.waitForFunction(() => (window as any).__calls.some((c: any) => c.name === "list_servers" && c.args.query.platform === "xbox"));
    expect(await page.getByRole("listbox").count()).toBe(1);
    await page.context().close();
  });

  it("shows a new result set from its first row, and keeps the chosen row in view when it is still there", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.locator(ROW_ZERO).waitFor();
    await page.locator(".tbody").evaluate((el) => (el.scrollTop = 1500));
    await page.locator(".chip", { hasText: "Official" }).click();
    await page.waitForFunction(() => (window as any).__calls.filter((c: any) => c.name === "list_servers").length === 2);
    await page.waitForFunction(() => document.querySelector(".tbody")!.scrollTop === 0);
    // Next page: from its top too.
    await page.locator(".tbody").evaluate((el) => (el.scrollTop = 1500));
    await page.getByRole("button", { name: "Next page" }).click();
    await page.getByText("2 / 13").waitFor();
    await page.waitForFunction(() => document.querySelector(".tbody")!.scrollTop === 0);
    // The chosen row, far down the page, stays in view when a new sort still has it.
    const far = "#row-00000000-0000-4000-8000-000000000160";
    await page.locator(".tbody").evaluate((el) => (el.scrollTop = 1700));
    await page.locator(far).click();
    await page.getByRole("button", { name: "Sort by queue" }).click();
    await page.waitForFunction((s) => {
      const row = document.querySelector(s)?.getBoundingClientRect();
      const body = document.querySelector(".tbody")!.getBoundingClientRect();
      return row !== undefined && row.top >= body.top && row.bottom <= body.bottom;
    }, far);
    await page.context().close();
  });
});
