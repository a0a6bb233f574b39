/**
 * The real window in the desktop's language: a German desktop gets the browser, the inspector and
 * Settings in German with German numbers, and a language chosen in Settings is spoken at once and
 * at the next start.
 */
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until as wait, type WebDriver } from "selenium-webdriver";

import { fontConfigWithoutLiberation, fontStacks, pageHelpers, screenshot, until, World } from "./launcher";

let world: World;
let driver: WebDriver;

const { text, waitText, byLabel } = pageHelpers(() => driver);

beforeAll(async () => {
  world = new World();
  // A German desktop; LANG leaves the messages' locale at C.UTF-8, where LANGUAGE is honoured.
  // It also lacks the Liberation families that the journeys' machine has.
  world.extraEnv = { LANGUAGE: "de_DE:de", LANG: "C.UTF-8", LC_ALL: "", FONTCONFIG_FILE: fontConfigWithoutLiberation(world.dir) };
  await world.startDemo();
  driver = await world.launch();
  await driver.manage().window().setRect({ width: 1400, height: 880 });
});

afterAll(async () => {
  await world?.dispose();
});

describe("the launcher in the player's language", () => {
  it("follows a German desktop: the browser, the inspector and Settings in German, numbers the German way", async () => {
    const total = (await world.demoGet("/v2/servers?page=1&perPage=1")).meta.totalServers as number;
    await waitText(".footer", new RegExp(`100 angezeigt von ${new Intl.NumberFormat("de").format(total).replace(".", "\\.")} Treffern`));
    expect(await driver.executeScript("return document.documentElement.lang")).toBe("de");
    // The stacks hold only the families this desktop has, and the page uses them as declared.
    const { sans, body } = await fontStacks(driver);
    expect(sans.slice(-2)).toEqual(["system-ui", "sans-serif"]);
    expect(body).toEqual(sans);
    expect(await text(".context")).toContain(`${new Intl.NumberFormat("de").format(total)} Server`);
    await driver.findElement(byLabel("Server suchen"));
    const list = await driver.findElement(By.css("[role='listbox'][aria-label='Server']"));
    await list.click();
    await waitText(".inspector-foot", "Server beitreten");
    await driver.wait(wait.elementLocated(By.css(".facts")), 20_000);
    expect(await text(".facts")).toMatch(/SPIELER/);
    await screenshot(driver, "german-1400x880");
    await driver.findElement(By.xpath("//button[span[text()='Einstellungen']]")).click();
    await waitText(".settings h1", "Einstellungen");
    expect(await text(".settings")).toContain("Server pro Seite");
  });

  it("switches to Polish from Settings at once, and starts in Polish the next time", async () => {
    await driver.findElement(byLabel("Sprache")).click();
    await driver.wait(wait.elementLocated(By.css("[role='listbox'][aria-label='Sprache']")), 10_000);
    await driver.findElement(By.xpath("//div[@role='listbox']//div[@role='option'][text()='Polski']")).click();
    await waitText(".settings h1", "Ustawienia");
    expect(await driver.executeScript("return document.documentElement.lang")).toBe("pl");
    await world.quit();
    driver = await world.launch();
    await driver.manage().window().setRect({ width: 1400, height: 880 });
    // The view it was left in (Settings) comes back, in Polish from the first frame.
    await waitText(".settings h1", "Ustawienia");
    expect(await driver.executeScript("return document.documentElement.lang")).toBe("pl");
    await screenshot(driver, "polish-settings-1400x880");
  });
});
