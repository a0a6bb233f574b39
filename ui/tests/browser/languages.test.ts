/**
 * The page in other languages: every visible text comes from the catalogue (the pseudo-language
 * shows any that does not, and longer words break no layout), and a real language writes its
 * numbers as its readers do.
 */
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { openPage, standardHandlers, startHarness, withOverrides, type Harness } from "../support/page";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const FIRST = "#row-00000000-0000-4000-8000-000000000001";
const withHistory = withOverrides(`{
  get_local_state() {
    return { settings: { perPage: 100, autoRefresh: true, refreshIntervalSecs: 60, discordPresence: true },
             favorites: ["00000000-0000-4000-8000-000000000001"],
             recents: [{ id: "00000000-0000-4000-8000-000000000002", name: "Server 0002", lastSeenAt: 1700000000 }],
             history: [{ serverId: "00000000-0000-4000-8000-000000000002", serverName: "Server 0002", launchedAt: 1700000000, succeeded: true }] };
  },
  get_servers({ ids }) { return ids.map((id) => Object.assign({}, this.fleet[Number(id.slice(-4))], { id })); },
}`);

/**
 * What the launcher says that did not come from the catalogue: visible text, names and hints
 * with letters outside the pseudo-language's brackets, except the service's and players' own
 * text (marked translate="no").
 */
async function untranslated(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    // A link's address is no text of the launcher's.
    const foreign = (text: string) => !/^[a-z]+:\/\/\S*$/.test(text.trim()) && /[A-Za-z]{2,}/.test(text.replace(/\[[^\]]*\]/g, ""));
    const shown = (el: Element) => {
      const box = el.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && getComputedStyle(el).visibility !== "hidden";
    };
    const data = (el: Element) => el.closest('[translate="no"]') !== null;
    const found: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement!;
      const text = node.textContent ?? "";
      if (!data(parent) && (shown(parent) || parent.closest(".visually-hidden")) && foreign(text)) found.push(`text: ${text.trim().slice(0, 60)}`);
    }
    for (const el of document.querySelectorAll("[aria-label], [title], [placeholder]")) {
      if (data(el)) continue;
      // A name made of the launcher's words and the data the element shows (a row's server name
      // and region) is judged on its words.
      const shownData = [...el.querySelectorAll('[translate="no"]')].map((d) => d.textContent?.trim() ?? "").filter((d) => d !== "");
      for (const name of ["aria-label", "title", "placeholder"]) {
        let value = el.getAttribute(name);
        if (value && name === "aria-label") for (const d of shownData) value = value.split(d).join("");
        // A title that repeats the element's own data (a server's name on hover) is that data.
        if (value && foreign(value) && !(name === "title" && el.querySelector('[translate="no"]')?.textContent?.trim() === value.trim()))
          found.push(`${name}: ${value.slice(0, 60)}`);
      }
    }
    return [...new Set(found)];
  });
}

/** Text cut off without an ellipsis, and controls drawn over one another. */
async function brokenLayout(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const shown = (el: Element) => {
      const box = el.getBoundingClientRect();
      return box.width > 0 && box.height > 0 && el.closest(".visually-hidden") === null;
    };
    for (const el of document.querySelectorAll<HTMLElement>("button, label, h1, h2, .chip, .nav-item, .fact-key, .section-label, .tag, .banner-title, .field-label, .small-label, .th, .picker-value, .footer > div")) {
      if (!shown(el)) continue;
      const style = getComputedStyle(el);
      const clips = style.overflowX !== "visible" || style.overflow !== "visible";
      const cut = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
      // A header or a chosen value is a word or two: shown whole, never ended with an ellipsis.
      const whole = el.matches(".th, .picker-value");
      if (clips && cut && (whole || style.textOverflow !== "ellipsis")) found.push(`cut: ${el.className || el.tagName} "${(el.textContent ?? "").trim().slice(0, 40)}"`);
    }
    const controls = [...document.querySelectorAll<HTMLElement>("button, input, [role=combobox]")].filter((el) => shown(el) && el.closest(".rows") === null && el.closest(".thead") === null);
    // A control that runs out of the panel that holds it (or of the window) is cut too.
    for (const el of controls) {
      const box = el.getBoundingClientRect();
      let clip: Element | null = el.parentElement;
      while (clip && getComputedStyle(clip).overflowX === "visible") clip = clip.parentElement;
      const bounds = clip ? clip.getBoundingClientRect() : { left: 0, right: window.innerWidth };
      if (box.right > Math.min(bounds.right, window.innerWidth) + 1 || box.left < Math.max(bounds.left, 0) - 1)
        found.push(`outside: "${el.textContent?.trim().slice(0, 30) || el.getAttribute("aria-label")}"`);
    }
    for (let i = 0; i < controls.length; ++i) {
      for (let j = i + 1; j < controls.length; ++j) {
        const a = controls[i]!.getBoundingClientRect();
        const b = controls[j]!.getBoundingClientRect();
        if (controls[i]!.contains(controls[j]!) || controls[j]!.contains(controls[i]!)) continue;
        if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1)
          found.push(`overlap: "${controls[i]!.textContent?.trim().slice(0, 30) || controls[i]!.getAttribute("aria-label")}" and "${controls[j]!.textContent?.trim().slice(0, 30) || controls[j]!.getAttribute("aria-label")}"`);
      }
    }
    return found;
  });
}

describe("the pseudo-language", () => {
  const faces: [string, (page: Page) => Promise<void>][] = [
    ["browser and inspector", async (page) => {
      await page.locator(FIRST).click();
      await page.locator(".readiness-sentence").waitFor();
      await page.locator(".chip").first().click();
    }],
    ["favourites", async (page) => {
      await page.locator(".nav-item").nth(1).click();
      await page.locator(FIRST).waitFor();
    }],
    ["recent", async (page) => {
      await page.locator(".nav-item").nth(2).click();
      await page.locator("#row-00000000-0000-4000-8000-000000000002").waitFor();
    }],
    ["settings", async (page) => {
      await page.locator(".nav-item").nth(3).click();
      await page.locator(".launch-row").waitFor();
    }],
  ];
  for (const width of [1000, 1121, 1400]) {
    it.each(faces)(`leaves no English and breaks no layout: %s at ${width} px`, async (_face, reach) => {
      const page = await openPage(harness, withHistory, { width, height: 880 }, { language: "pseudo" });
      await page.locator(".row").first().waitFor();
      await reach(page);
      expect(await untranslated(page)).toEqual([]);
      expect(await brokenLayout(page)).toEqual([]);
      await page.context().close();
    }, 60_000);
  }
});

describe("a shipped language", () => {
  it("writes numbers, sizes and ages the German way, and Settings switches to Polish at once", async () => {
    const page = await openPage(harness, standardHandlers, { width: 1400, height: 880 }, { language: "de" });
    await page.locator(FIRST).click();
    await page.getByRole("button", { name: "Server beitreten" }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("de");
    expect(await page.locator(".context").innerText()).toContain("1.234 Server");
    expect(await page.locator(".mod-size").first().innerText()).toBe("3,0 MiB");
    expect(await page.locator(".footer").innerText()).toContain("100 angezeigt von 1.234 Treffern");
    await page.getByRole("button", { name: /^Einstellungen/ }).click();
    const language = page.getByRole("combobox", { name: "Sprache" });
    await language.click();
    await page.getByRole("listbox", { name: "Sprache" }).getByRole("option", { name: "Polski" }).click();
    await page.getByRole("heading", { name: "Ustawienia" }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("pl");
    expect((await page.evaluate(() => (window as any).__calls.filter((c: any) => c.name === "set_language").map((c: any) => c.args))) as unknown[]).toEqual([{ language: "pl" }]);
    await page.context().close();
  });
});
