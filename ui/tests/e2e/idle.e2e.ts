/**
 * The real window left alone. The web engine blinks a focused field's caret for as long as the
 * field has the keyboard, a redraw twice a second; the launcher stops it after the desktop's blink
 * timeout, as the desktop's own fields do, and it must stop shown, whatever its phase then. It
 * blinks again from the next key that moves it. The screen is read from the X server: the
 * engine's own snapshot draws no caret.
 */
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, type WebDriver } from "selenium-webdriver";

import { realKeys, until, World } from "./launcher";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

interface Area {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The pixels of a part of the X screen, as they are now. */
function grab(area: Area): string {
  const crop = `${area.width}x${area.height}+${area.x}+${area.y}`;
  return execFileSync("import", ["-window", "root", "-crop", crop, "-depth", "8", "gray:-"]).toString("base64");
}

/** The distinct pictures of `area` taken every `every` ms over `ms`. */
async function looks(area: Area, ms: number, every = 100): Promise<Set<string>> {
  const seen = new Set<string>();
  for (const end = Date.now() + ms; Date.now() < end; await sleep(every)) seen.add(grab(area));
  return seen;
}

describe("the window left alone", () => {
  const world = new World();
  let driver: WebDriver;

  beforeAll(async () => {
    await world.startDemo();
    // The desktop's blink: a period of 600 ms, stopped after 2 s without a key or a click.
    const gtk = join(world.dir, "config", "gtk-3.0");
    mkdirSync(gtk, { recursive: true });
    writeFileSync(join(gtk, "settings.ini"), "[Settings]\ngtk-cursor-blink=true\ngtk-cursor-blink-time=600\ngtk-cursor-blink-timeout=2\n");
    driver = await world.launch();
    await until("the first rows", async () => ((await driver.findElements(By.css("[role='option']"))).length > 0 ? true : undefined));
  });

  afterAll(async () => {
    await world.dispose();
  });

  it("stops the caret blinking after the desktop's timeout, shown, and blinks it again once a key moves it", async () => {
    expect(await driver.executeScript("return document.activeElement === document.querySelector(\"input[type='search']\")")).toBe(true);
    // The start of the field's text, inside its border (which the focus colours).
    const area = await driver.executeScript<Area>(`
      const box = document.querySelector("input[type='search']").getBoundingClientRect();
      return { x: Math.round(window.screenX + box.x) + 4, y: Math.round(window.screenY + box.y) + 5, width: 40, height: Math.round(box.height) - 10 };`);
    await driver.executeScript("document.activeElement.blur()");
    await sleep(300);
    const withoutCaret = grab(area);
    // Back by the window-wide key, as a player would.
    await driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();

    // Each stop falls in a phase of its own, the keys a quarter of a blink later each time: a
    // caret stopped hidden shows up in some of them.
    for (let round = 0; round < 4; round++) {
      await sleep(150 * round);
      // Keys that move the caret (the engine draws a moved caret anew), from the keyboard itself.
      realKeys({ x: area.x + 20, y: area.y + area.height / 2 }, "a", "BackSpace");
      expect((await looks(area, 1200)).size, `round ${round}: blinking after a key`).toBeGreaterThan(1);
      await sleep(1500);
      const still = await looks(area, 1000, 150);
      expect(still.size, `round ${round}: steady`).toBe(1);
      expect([...still][0], `round ${round}: the caret shown`).not.toBe(withoutCaret);
    }
  });
});
