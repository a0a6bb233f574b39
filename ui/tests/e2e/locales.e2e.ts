/**
 * The real window under other desktops' locales, Japanese among them on a machine with no
 * Japanese fonts: whatever the locale, what the page draws reaches the screen. The screen is read
 * from the X server itself: the web engine's own snapshot is drawn anew for it and would show a
 * page that never reached the window.
 */
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, type WebDriver } from "selenium-webdriver";

import { ARTIFACTS, pageHelpers, World } from "./launcher";

// Compiled for this run into a folder of its own (glibc reads LOCPATH): the machine needs none
// of them installed.
const LOCALES = ["ja_JP", "de_DE", "pl_PL"];
let locales: string;

beforeAll(() => {
  mkdirSync(ARTIFACTS, { recursive: true });
  locales = mkdtempSync(join(tmpdir(), "bkf-locales-"));
  for (const locale of LOCALES) execFileSync("localedef", ["-i", locale, "-f", "UTF-8", join(locales, `${locale}.UTF-8`)], { stdio: "ignore" });
});

afterAll(() => {
  rmSync(locales, { recursive: true, force: true });
});

/** The part of the X screen the window covers, as it is now, in a file. */
async function screen(driver: WebDriver, name: string): Promise<string> {
  const file = join(ARTIFACTS, `${name}-screen.png`);
  const { x, y, width, height } = await driver.manage().window().getRect();
  execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+${x}+${y}`, "+repage", file]);
  return file;
}

/** The page as the web engine draws it for itself, in a file. */
async function page(driver: WebDriver, name: string): Promise<string> {
  const file = join(ARTIFACTS, `${name}-page.png`);
  writeFileSync(file, await driver.takeScreenshot(), "base64");
  return file;
}

/** How many pixels two pictures of the same size differ in, beyond a little antialiasing. */
function pixelsChanged(a: string, b: string): number {
  try {
    execFileSync("compare", ["-metric", "AE", "-fuzz", "8%", a, b, "null:"], { stdio: ["ignore", "ignore", "pipe"] });
    return 0;
  } catch (e) {
    // compare says "different" with its exit status, and the count on standard error.
    return Number.parseFloat(String((e as { stderr?: Buffer }).stderr ?? "0"));
  }
}

/** Waits until the screen shows what the page shows; returns how far apart they stayed. */
async function screenFollowsPage(driver: WebDriver, name: string): Promise<number> {
  let apart = Number.POSITIVE_INFINITY;
  for (let tries = 0; tries < 40 && apart > 200; tries++) {
    if (tries > 0) await new Promise((resolve) => setTimeout(resolve, 125));
    apart = pixelsChanged(await page(driver, name), await screen(driver, name));
  }
  return apart;
}

describe("the window under the desktop's locale", () => {
  for (const locale of LOCALES) {
    it(`draws and redraws with LC_CTYPE=${locale}.UTF-8`, async () => {
      const world = new World();
      world.extraEnv = { LANGUAGE: "en", LOCPATH: locales, LC_CTYPE: `${locale}.UTF-8` };
      try {
        await world.startDemo();
        const driver = await world.launch();
        const { waitText } = pageHelpers(() => driver);
        await driver.manage().window().setRect({ width: 1200, height: 800 });
        await waitText(".footer", /100 shown of [\d,]+ matched/);
        await waitText(".status", /API ok/);
        // What the page drew after its first frame reaches the screen: the loaded list, and then
        // Settings in its place.
        expect(await screenFollowsPage(driver, `locale-${locale}-browser`)).toBeLessThanOrEqual(200);
        await driver.findElement(By.xpath("//button[span[text()='Settings']]")).click();
        await waitText(".settings h1", "Settings");
        expect(await screenFollowsPage(driver, `locale-${locale}-settings`)).toBeLessThanOrEqual(200);
      } finally {
        await world.dispose();
      }
    });
  }
});
