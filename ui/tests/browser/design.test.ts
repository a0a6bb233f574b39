import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { openPage, standardHandlers, startHarness, type Harness } from "../support/page";

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

const TOKENS: Record<string, string> = {
  "--bg": "#050d10",
  "--bg-panel": "#0d171b",
  "--bg-raised": "#152126",
  "--bg-sunken": "#060f12",
  "--bg-hover": "#121c21",
  "--bg-active": "#1a272d",
  "--bg-band": "#071114",
  "--border-input": "#303f46",
  "--text": "#f4f4f1",
  "--text-dim": "#aeb8c2",
  // Faint text and the Join button's fill were raised to reach 4.5:1 on every surface.
  "--text-faint": "#84919b",
  "--accent": "#8b9d63",
  "--accent-strong": "#a4b873",
  "--accent-deep": "#768654",
  "--on-accent": "#0b1116",
  "--good": "#a4b873",
  "--warn": "#c99044",
  "--bad": "#c2705a",
  "--row-h": "30px",
  "--nav-w": "172px",
  "--inspector-w": "348px",
};

describe("visual design", () => {
  it("declares the tokens and applies the measures", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.getByText("Server 0000").waitFor();
    const tokens = await page.evaluate((names) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
    }, Object.keys(TOKENS));
    expect(tokens).toEqual(TOKENS);
    const measures = await page.evaluate(() => {
      const box = (css: string) => document.querySelector(css)!.getBoundingClientRect();
      const style = (css: string) => getComputedStyle(document.querySelector(css)!);
      return {
        title: box(".titlebar").height,
        nav: box(".nav").width,
        inspector: box(".inspector").width,
        row: box(".row").height,
        header: box(".thead").height,
        body: getComputedStyle(document.body).fontSize,
        background: getComputedStyle(document.body).backgroundColor,
        scheme: getComputedStyle(document.documentElement).colorScheme,
        selected: style(".row").cursor,
        overflow: getComputedStyle(document.body).overflow,
      };
    });
    expect(measures).toMatchObject({ title: 32, nav: 172, inspector: 348, row: 30, header: 26, body: "13px", background: "rgb(5, 13, 16)", scheme: "dark", overflow: "hidden" });
    await page.context().close();
  });

  it("draws every row glyph from a picture that decodes, in the colour of its mark", async () => {
    const page = await openPage(harness, standardHandlers);
    await page.getByText("Server 0000").waitFor();
    const glyphs = await page.evaluate(async () => {
      const names = [...document.styleSheets]
        .flatMap((sheet) => [...sheet.cssRules])
        .map((rule) => (rule as CSSStyleRule).selectorText ?? "")
        .filter((selector) => /^\.glyph-[a-z-]+$/.test(selector))
        .map((selector) => selector.slice(1));
      const results: Record<string, { decoded: boolean; svg: boolean }> = {};
      for (const name of names) {
        const probe = document.createElement("i");
        probe.className = `glyph ${name}`;
        document.body.append(probe);
        const url = getComputedStyle(probe).getPropertyValue("--glyph").trim().replace(/^url\("?|"?\)$/g, "");
        probe.remove();
        const text = decodeURIComponent(url.replace(/^data:image\/svg\+xml,/, ""));
        const parsed = new DOMParser().parseFromString(text, "image/svg+xml");
        const image = new Image();
        image.src = url;
        results[name] = {
          svg: parsed.documentElement.nodeName === "svg" && parsed.getElementsByTagName("parsererror").length === 0,
          decoded: await image.decode().then(() => image.naturalWidth > 0, () => false),
        };
      }
      const mark = document.querySelector(".mark-battleye .glyph") as HTMLElement;
      return { results, masked: getComputedStyle(mark).maskImage.startsWith("url("), colour: getComputedStyle(mark).backgroundColor };
    });
    expect(Object.keys(glyphs.results).sort()).toEqual(["glyph-official", "glyph-offline", "glyph-padlock", "glyph-pc", "glyph-playstation", "glyph-shield", "glyph-star-filled", "glyph-star-outline", "glyph-xbox"]);
    for (const [name, result] of Object.entries(glyphs.results)) expect(result, name).toEqual({ svg: true, decoded: true });
    expect(glyphs.masked).toBe(true);
    expect(glyphs.colour).toBe("rgb(132, 145, 155)");
    await page.context().close();
  });

  it("floats the inspector at 1,120 px and keeps it beside the list at 1,121 px", async () => {
    for (const [width, position] of [
      [1120, "absolute"],
      [1121, "static"],
    ] as const) {
      const page = await openPage(harness, standardHandlers, { width, height: 880 });
      await page.getByText("Server 0000").waitFor();
      expect(await page.locator(".inspector").evaluate((el) => getComputedStyle(el).position)).toBe(position);
      if (position === "absolute") expect(await page.locator(".inspector").evaluate((el) => getComputedStyle(el).boxShadow)).toContain("rgba(0, 0, 0, 0.45)");
      await page.context().close();
    }
  });

  it("stills the loading bar when reduced motion is asked for", async () => {
    const page = await openPage(harness, `Object.assign(${standardHandlers}, { list_servers() { return { __defer: true }; } })`);
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.locator(".loading-bar.loading").waitFor();
    const bar = await page.locator(".loading-bar.loading").evaluate((el) => {
      const after = getComputedStyle(el, "::after");
      return { animation: after.animationName, opacity: after.opacity, width: after.width, full: el.getBoundingClientRect().width };
    });
    expect(bar.animation).toBe("none");
    expect(bar.opacity).toBe("0.4");
    expect(parseFloat(bar.width)).toBeCloseTo(bar.full, 0);
    await page.emulateMedia({ reducedMotion: "no-preference" });
    expect(await page.locator(".loading-bar.loading").evaluate((el) => getComputedStyle(el, "::after").animationName)).toBe("slide");
    await page.context().close();
  });
});
