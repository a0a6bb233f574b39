import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until as wait, type WebDriver } from "selenium-webdriver";

import { fontStacks, pageHelpers, screenshot, until, World } from "./launcher";

let world: World;
let driver: WebDriver;
let firstFooter = "";

const { text, waitText, byLabel } = pageHelpers(() => driver);
// WebKitWebDriver's clear sends only a change event, which the page takes as well as keystrokes;
// the new text is read back before going on.
const retype = async (label: string, value: string) => {
  const field = await driver.findElement(byLabel(label));
  await field.clear();
  await field.sendKeys(value);
  await until(`${label} to read ${value}`, async () => ((await field.getAttribute("value")) === value ? true : undefined));
  return field;
};
// Elements are redrawn as answers arrive; a click is retried on a fresh element.
const click = async (locator: By) =>
  until(`a click on ${locator}`, async () => {
    try {
      const element = await driver.findElement(locator);
      await element.click();
      return true;
    } catch {
      return undefined;
    }
  });
const listRequests = () => world.requests().filter((line) => line.startsWith("GET /v2/servers?"));

beforeAll(async () => {
  world = new World();
  await world.startDemo();
  driver = await world.launch();
  await driver.manage().window().setRect({ width: 1400, height: 880 });
});

afterAll(async () => {
  await world?.dispose();
});

describe("the launcher, as a user meets it", () => {
  it("first start shows servers and the status indicator", async () => {
    firstFooter = await waitText(".footer", /100 shown of [\d,]+ matched/);
    await waitText(".status", /API ok/);
    await screenshot(driver, "browser-1400x880");
    // The window declares the font stacks with only the families this machine has, and the page
    // uses them.
    const { sans, mono, body } = await fontStacks(driver);
    expect(sans.slice(-2)).toEqual(["system-ui", "sans-serif"]);
    expect(mono.at(-1)).toBe("monospace");
    expect(body).toEqual(sans);
  });

  it("search and a filter reload page 1", async () => {
    await click(byLabel("Next page"));
    await waitText(".pager", /2 \/ \d+/);
    await (await driver.findElement(byLabel("Search servers"))).sendKeys("wolves");
    await until("a search request", () => listRequests().find((l) => l.includes("search=wolves")));
    expect(listRequests().at(-1)).toContain("page=1&");
    await click(By.xpath("//button[text()='Modded']"));
    await until("the filter request", () => listRequests().find((l) => l.includes("hasMods=true")));
    expect(listRequests().at(-1)).toMatch(/page=1&.*search=wolves.*hasMods=true/);
    await click(By.xpath("//button[text()='Clear filters']"));
    // That query's first page is still in the launcher's response cache, so the proof is on screen.
    await until("the cleared search box", async () => ((await (await driver.findElement(byLabel("Search servers"))).getAttribute("value")) === "" ? true : undefined));
    await waitText(".footer", firstFooter);
    expect(await (await driver.findElement(By.xpath("//button[text()='Modded']"))).getAttribute("data-state")).toBe("unset");
  });

  it("a header click sorts", async () => {
    const before = listRequests().length;
    await click(byLabel("Sorted by players across all matching servers"));
    await driver.wait(wait.elementLocated(byLabel("Sorted by players — reorders this page only")), 10_000);
    expect(listRequests().length).toBe(before);
    await click(byLabel("Sort by server"));
    await until("a reload sorted by name", () => listRequests().slice(before).find((l) => l.includes("sort=name")));
    await click(byLabel("Sort by players"));
    await driver.wait(wait.elementLocated(byLabel("Sorted by players across all matching servers")), 10_000);
  });

  it("the keyboard moves the selection and the inspector fills", async () => {
    const first = (await world.demoGet("/v2/servers?page=1&perPage=100&sort=players")).data[0];
    const detail = (await world.demoGet(`/v2/servers/${first.id}`)).server;
    // Install the first required mod in its required version, so readiness has something to find.
    if (detail.mods.length > 0) {
      const mod = detail.mods[0];
      mkdirSync(join(world.addonsDir, `Mod_${mod.id}`), { recursive: true });
      writeFileSync(join(world.addonsDir, `Mod_${mod.id}`, "ServerData.json"), JSON.stringify({ id: mod.id, name: mod.name, revision: { version: mod.version } }));
    } else {
      mkdirSync(world.addonsDir, { recursive: true });
    }
    const list = await driver.findElement(By.css("[role='listbox'][aria-label='Servers']"));
    await list.click();
    await list.sendKeys(Key.HOME);
    await waitText(".inspector-title", first.name.replace(/\s+/g, " ").trim());
    expect(await list.getAttribute("aria-activedescendant")).toBe(`row-${first.id}`);
    await waitText(".facts", /PLAYERS/i);
    await driver.wait(wait.elementLocated(By.css("svg.chart")), 20_000);
    if (detail.mods.length > 0) await waitText(".readiness", /mods|installed/);
    await screenshot(driver, "inspector-1400x880");
    await list.sendKeys(Key.ARROW_DOWN);
    const second = (await world.demoGet("/v2/servers?page=1&perPage=100&sort=players")).data[1];
    await waitText(".inspector-title", second.name.replace(/\s+/g, " ").trim());
  });

  it("joining hands the exact join URI to the opener", async () => {
    const selected = ((await driver.findElement(By.css("[role='listbox']")).getAttribute("aria-activedescendant")) ?? "").replace("row-", "");
    const join = await driver.findElement(By.xpath("//button[text()='Join server']"));
    if (await join.isEnabled()) {
      await join.click();
      const payload = Buffer.from(JSON.stringify({ id: selected, inviteToken: "" })).toString("base64").replace(/=+$/, "");
      await until("the join hand-off", () => world.opened().find((u) => u === `steam://run/1874880//${payload}/`));
    }
  });

  it("a screen reader reads a row by its server's name, the status, the counts, the readiness sentence and a mod's size", async () => {
    // A server of the first rows with a mod of known size.
    const rows = (await world.demoGet("/v2/servers?page=1&perPage=100&sort=players")).data.slice(0, 20);
    let chosen: any;
    for (const row of rows) {
      if (row.modCount === 0) continue;
      const detail = (await world.demoGet(`/v2/servers/${row.id}`)).server;
      if (detail.mods.some((m: any) => m.size > 0)) {
        chosen = row;
        break;
      }
    }
    expect(chosen).toBeDefined();
    await driver.wait(wait.elementLocated(By.id(`row-${chosen.id}`)), 20_000);
    await driver.executeScript(`document.getElementById("row-${chosen.id}").scrollIntoView({ block: "center" })`);
    await click(By.id(`row-${chosen.id}`));
    const sentence = await waitText(".readiness-sentence", /\S/);
    const size = await until("a mod's size", async () =>
      String(await driver.executeScript("return [...document.querySelectorAll('.mod-size')].map((e) => e.textContent).find((t) => /\\d/.test(t)) ?? ''")) || undefined,
    );
    const footer = await text(".footer");
    const status = String(await driver.executeScript("return document.querySelector('.status > div').textContent"));
    const tree = await until("the inspector on the accessibility bus", () => {
      const nodes = world.accessibleTree();
      return nodes.some((n) => n.text.includes(sentence)) ? nodes : undefined;
    });
    const said = (wanted: string) => tree.some((n) => n.name.includes(wanted) || n.text.includes(wanted));
    const name = chosen.name.replace(/\s+/g, " ").trim();
    expect(tree.find((n) => n.role === "list item" && n.name.startsWith(name))).toBeDefined();
    expect(said(size.trim())).toBe(true);
    expect(said(footer.match(/\d+ shown of [\d,]+ matched/)![0])).toBe(true);
    // The status and how fresh the data is ("Updated 2s ago" moves on while the tree is read).
    expect(said(status)).toBe(true);
    expect(tree.some((n) => /^(Updated|Data) /.test(n.text))).toBe(true);
    expect(tree.some((n) => n.role === "heading" && n.name === name)).toBe(true);
  });

  it("a screen reader hears a chip's new state and a starred row, and reads the last row as the last of the whole list", async () => {
    const listener = await world.listenAccessible(120);
    try {
      const heard = (words: string) => () =>
        listener.heard().some((e) => e.type === "object:children-changed:add" && typeof e.data === "object" && e.data.text === words) || undefined;
      // Pressed with the pointer, then with the keyboard: Official only, Community only, Any.
      await click(By.css("button[aria-label^='Official:']"));
      await until("the chip's first state said", heard("Official: Official only"));
      const chip = await driver.findElement(By.css("button[aria-label^='Official:']"));
      await chip.sendKeys(Key.SPACE);
      await until("the chip's second state said", heard("Official: Community only"));
      await chip.sendKeys(Key.SPACE);
      await until("the chip's last state said", heard("Official: Any"));
      await waitText(".footer", /^100 shown of [\d,]+ matched/);

      const list = await driver.findElement(By.css("[role='listbox'].rows"));
      await list.sendKeys(Key.END);
      const last = await until("the last row on the accessibility bus", () =>
        world.accessibleTree().find((n) => n.role === "list item" && n.attributes.posinset === "100"),
      );
      expect(last.attributes.setsize).toBe("100");
      const name = String(await driver.executeScript("return document.querySelector('[role=listbox].rows [aria-selected=true] .name').textContent"));
      await list.sendKeys("f");
      await until("the star said", heard(`${name.replace(/\s+/g, " ").trim()} is a favorite`));
      await list.sendKeys("f");
      await until("the star taken back said", heard(`${name.replace(/\s+/g, " ").trim()} is no longer a favorite`));
    } finally {
      listener.stop();
    }
  });

  it("a favourite and saved settings survive a restart", async () => {
    await click(By.xpath("//button[contains(text(),'Favorite')]"));
    await waitText(".nav", /Favorites\s*1/);
    await click(By.xpath("//button[span[text()='Settings']]"));
    const perPage = await retype("Servers per page", "900");
    const interval = await retype("Refresh interval", "5");
    await click(By.xpath("//button[text()='Save changes']"));
    await until("corrected values", async () => ((await perPage.getAttribute("value")) === "500" ? true : undefined));
    expect(await interval.getAttribute("value")).toBe("15");
    await screenshot(driver, "settings-1400x880");
    // Ctrl+Plus zooms the page (its CSS width shrinks), and the zoom is kept when the window closes.
    const width = async () => Number(await driver.executeScript("return window.innerWidth"));
    const unzoomed = await width();
    await driver.actions().keyDown(Key.CONTROL).sendKeys("=").keyUp(Key.CONTROL).perform();
    await until("the page zoomed in", async () => ((await width()) < unzoomed ? true : undefined));
    const zoomed = await width();
    // The zoom is kept at once, with where the window is.
    const viewFile = () => {
      const found = execFileSync("find", [join(world.dir, "state"), "-name", "view.json"]).toString().trim();
      return found ? readFileSync(found, "utf8") : "";
    };
    await until("the zoom in the view file", () => (/"zoom":1\.1\b/.test(viewFile()) ? true : undefined));

    await world.quit();
    driver = await world.launch();
    await driver.manage().window().setRect({ width: 1400, height: 880 });
    // The view it was left in comes back too, and the zoom.
    await waitText(".settings h1", "Settings");
    await until("the zoom kept", async () => (Math.abs((await width()) - zoomed) <= 2 ? true : undefined));
    await driver.actions().keyDown(Key.CONTROL).sendKeys("0").keyUp(Key.CONTROL).perform();
    await until("the zoom reset", async () => (Math.abs((await width()) - unzoomed) <= 2 ? true : undefined));
    await click(By.xpath("//button[span[text()='Server browser']]"));
    await waitText(".footer", /500 shown/);
    await click(By.xpath("//button[span[text()='Favorites']]"));
    await waitText(".footer", "1 listed");
    await click(By.xpath("//button[span[text()='Settings']]"));
    expect(await (await driver.findElement(byLabel("Refresh interval"))).getAttribute("value")).toBe("15");
    await click(By.xpath("//button[span[text()='Server browser']]"));
  });

  it("a favourite another launcher saves reaches the open window", async () => {
    await waitText(".nav", /Favorites\s*1/);
    // This window is not on the session bus: the later start writes the state file itself.
    expect((await world.startAgain(["--invoke", "toggle_favorite", '{"id":"bm_4242"}'])).status).toBe(0);
    await waitText(".nav", /Favorites\s*2/);
    expect((await world.startAgain(["--invoke", "toggle_favorite", '{"id":"bm_4242"}'])).status).toBe(0);
    await waitText(".nav", /Favorites\s*1/);
  });

  it("a failing service shows the error banner and keeps the rows", async () => {
    await waitText(".footer", /500 shown/);
    await world.setDemoFailure(1);
    await click(byLabel("Next page"));
    await waitText("[role='alert']", "Request failed");
    await waitText(".footer", "500 shown");
    await screenshot(driver, "error-banner-1400x880");
    await world.setDemoFailure(0);
    await click(By.xpath("//button[text()='Retry']"));
    await until("the banner to go", async () => {
      try {
        return (await driver.findElements(By.css("[role='alert']"))).length === 0 ? true : undefined;
      } catch {
        return undefined;
      }
    });
  });

  it("the message handler answers only the page's own bridge", async () => {
    // What any frame can reach: the handler itself, without the bridge's token.
    const direct = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.bkf.postMessage({ kind: "invoke", name: "get_local_state", args: {} })
        .then((text) => done(String(text)), (error) => done("threw " + String(error)));`);
    expect(direct).toBe('{"status":"rejected","value":"not the launcher\'s own page"}');
    const bridged = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__bkf.invoke("is_debug_mode", {}).then((value) => done(value), (error) => done("threw " + String(error)));`);
    expect(bridged).toBe(false);
  });

  it("the inspector floats at 1,120 px and sits beside the list at 1,121 px", async () => {
    await driver.manage().window().setRect({ width: 1120, height: 880 });
    await until("a narrow viewport", async () => ((await driver.executeScript("return window.innerWidth")) === 1120 ? true : undefined));
    expect(await driver.executeScript("return getComputedStyle(document.querySelector('.inspector')).position")).toBe("absolute");
    await screenshot(driver, "width-1120");
    await driver.manage().window().setRect({ width: 1121, height: 880 });
    await until("a wider viewport", async () => ((await driver.executeScript("return window.innerWidth")) === 1121 ? true : undefined));
    expect(await driver.executeScript("return getComputedStyle(document.querySelector('.inspector')).position")).toBe("static");
    await screenshot(driver, "width-1121");
  });

  it("at every width band a selected server's inspector can be put away and no column is cut", async () => {
    const rows = await driver.findElements(By.css(".row"));
    await rows[1]!.click();
    await waitText(".inspector-title", /\S/);
    for (const width of [1000, 1120, 1121, 1200, 1280, 1400]) {
      await driver.manage().window().setRect({ width, height: 880 });
      await until(`a ${width} px viewport`, async () => ((await driver.executeScript("return window.innerWidth")) === width ? true : undefined));
      const measure = async () =>
        (await driver.executeScript(`
        const head = document.querySelector(".thead"), row = document.querySelector(".row-selected") || document.querySelector(".row");
        const body = document.querySelector(".tbody");
        const edges = (el) => [...el.children].map((c) => { const r = c.getBoundingClientRect(); return [Math.round(r.left), Math.round(r.right)]; });
        return { header: edges(head), row: edges(row), right: body.getBoundingClientRect().left + body.clientWidth,
                 last: Math.max(...[...head.children].map((c) => c.getBoundingClientRect().right)),
                 scrolls: body.scrollHeight > body.clientHeight, columns: head.dataset.columns };`)) as {
        header: number[][];
        row: number[][];
        right: number;
        last: number;
        scrolls: boolean;
        columns: string;
      };
      // The table lays its columns out again once it has seen its new width.
      const fit = await until(`the columns at ${width} px`, async () => {
        const f = await measure();
        return f.last <= f.right && JSON.stringify(f.row) === JSON.stringify(f.header) ? f : undefined;
      });
      expect(fit.scrolls).toBe(true);
      expect(fit.row).toEqual(fit.header);
      expect(fit.last).toBeLessThanOrEqual(fit.right);
      await screenshot(driver, `selected-${width}x880`);
      if (width >= 1280) {
        // The search, the lists and every filter on one line, in the window's own fonts.
        const middles = (await driver.executeScript(
          "return [...document.querySelectorAll('.toolbar > :not(.spacer)')].map((el) => { const r = el.getBoundingClientRect(); return r.top + r.height / 2; })",
        )) as number[];
        expect(Math.max(...middles) - Math.min(...middles)).toBeLessThan(2);
      }
      const floating = width <= 1120;
      const close = await driver.findElement(byLabel("Close inspector"));
      expect([width, await close.isDisplayed()]).toEqual([width, floating]);
      if (floating) {
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        await until("the inspector put away", async () => ((await driver.findElement(By.css(".inspector")).isDisplayed()) ? undefined : true));
        expect(await driver.executeScript("return document.activeElement.id")).toBe("server-rows");
        await screenshot(driver, `selected-${width}x880-put-away`);
        await driver.actions().sendKeys(Key.ENTER).perform();
        await until("the inspector back", async () => ((await driver.findElement(By.css(".inspector")).isDisplayed()) ? true : undefined));
      }
    }
  });

  it("sort and filters survive a restart", async () => {
    // The sort list is the page's own: opened from the keyboard, an option typed and taken.
    const sortList = await driver.findElement(byLabel("Sort order"));
    await sortList.sendKeys(Key.ARROW_DOWN);
    await driver.wait(wait.elementLocated(By.css("[role='listbox'][aria-label='Sort order']")), 10_000);
    await sortList.sendKeys("n", Key.ENTER);
    await click(By.xpath("//button[text()='Official']"));
    await until("the filtered request", () => listRequests().find((l) => /sort=name.*official=true/.test(l)));
    const before = listRequests().length;
    await world.quit();
    driver = await world.launch();
    await driver.manage().window().setRect({ width: 1400, height: 880 });
    await until("the first request of the new run", () => listRequests().slice(before).at(0));
    expect(listRequests()[before]).toMatch(/page=1&.*sort=name.*official=true/);
    await waitText(".footer", /shown/);
    expect(await (await driver.findElement(byLabel("Sort order"))).getAttribute("data-value")).toBe("name");
    expect(await (await driver.findElement(By.xpath("//button[text()='Official']"))).getAttribute("data-state")).toBe("on");
  });

  it("a server link opens that server's inspector in the running window; a bad one says why", async () => {
    await world.quit();
    driver = await world.launch({ unique: true });
    await driver.manage().window().setRect({ width: 1400, height: 880 });
    await waitText(".footer", /shown/);
    const wanted = (await world.demoGet("/v2/servers?page=3&perPage=50&sort=players")).data[7];
    const opened = await world.startAgain([`brackenfield://server/${wanted.id}`]);
    expect(opened.status).toBe(0);
    await waitText(".inspector-title", wanted.name.replace(/\s+/g, " ").trim());
    const bad = await world.startAgain(["--server", "not-a-server"]);
    expect(bad.status).toBe(65);
    expect(bad.stderr).toContain("This is not a server");
    await waitText(".link-message", "This is not a server");
    // The inspector still shows the server the good link opened.
    await waitText(".inspector-title", wanted.name.replace(/\s+/g, " ").trim());
    await screenshot(driver, "link-refused-1400x880");
  });

  it("a watched full server that frees a slot is notified once, and the notification's Join hands off that server", async () => {
    await world.startNotifications();
    const online = (await world.demoGet("/v2/servers?page=1&perPage=50&sort=players")).data.filter((s: { online: boolean }) => s.online);
    const [a, b] = [online[20], online[21]];
    const shown = (server: { name: string }) => server.name.replace(/\s+/g, " ").trim();
    await world.setPopulation(a.id, a.maxPlayers, 0);
    await world.setPopulation(b.id, b.maxPlayers, 3);
    const watch = async (server: { id: string; name: string }) => {
      expect((await world.startAgain([`brackenfield://server/${server.id}`])).status).toBe(0);
      await waitText(".inspector-title", shown(server));
      await click(By.xpath("//button[text()='Notify me when a slot frees']"));
      await until("the watch in the sidebar", async () => (await driver.findElements(byLabel(`Stop watching ${shown(server)}`))).length > 0 || undefined);
    };
    await watch(a);
    await watch(b);
    await waitText(".slot-alert-state", "Watching for a free slot, ends in 1 h");
    await screenshot(driver, "slot-alert-watching-1400x880");
    // The second watch is cancelled from the list in the sidebar.
    await click(byLabel(`Stop watching ${shown(b)}`));
    const bCancelled = Date.now();
    await until("the cancelled watch to leave the list", async () => (await driver.findElements(byLabel(`Stop watching ${shown(b)}`))).length === 0 || undefined);
    // The inspector moves on to A, so nothing but a watch would ask for B again.
    expect((await world.startAgain([`brackenfield://server/${a.id}`])).status).toBe(0);
    await waitText(".inspector-title", shown(a));
    const askedForB = () => world.requests().filter((line) => line.startsWith(`GET /v2/servers/${b.id} `)).length;
    const bAsked = askedForB();
    await world.setPopulation(a.id, a.maxPlayers - 1, 0);
    await world.setPopulation(b.id, b.maxPlayers - 1, 0);

    // The first check comes a whole period (20 s) after the watch started.
    const note = await until("the notification", () => world.notifications()[0], 60);
    expect(note.summary).toBe(`A slot is free on ${a.name}`);
    expect(note.body).toBe(`${a.maxPlayers - 1} of ${a.maxPlayers} players. Join before it fills up.`);
    expect(note.actions).toContain("Join");
    await waitText(".slot-notice", `A slot is free on ${a.name}.`);
    // The inspector, showing that server, shows the free slot too.
    const players = `${a.maxPlayers - 1} / ${a.maxPlayers}`;
    await until("the inspector's population", async () =>
      String(await driver.executeScript("return document.querySelector('.facts')?.textContent ?? ''")).includes(players) || undefined,
    );
    await until("the fired watch to leave the list", async () => (await driver.findElements(By.css(".watch-item"))).length === 0 || undefined);

    world.pressNotification(note.id, note.actions[note.actions.indexOf("Join") - 1]!);
    const payload = Buffer.from(JSON.stringify({ id: a.id, inviteToken: "" })).toString("base64").replace(/=+$/, "");
    await until("the join hand-off", () => world.opened().find((u) => u === `steam://run/1874880//${payload}/`));

    // Past the time the cancelled watch would have been checked, nothing more has come.
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, bCancelled + 25_000 - Date.now())));
    expect(world.notifications().length).toBe(1);
    expect(askedForB()).toBe(bAsked);
    await screenshot(driver, "slot-alert-freed-1400x880");
  }, 120_000);

  it("a second start against a stopped service shows the last rows at once, with the offline banner", async () => {
    const firstRow = await text(".row .name");
    await world.quit();
    world.demo?.kill();
    driver = await world.launch();
    await driver.manage().window().setRect({ width: 1400, height: 880 });
    await waitText(".banner-earlier", "From an earlier run");
    await waitText("[role='alert']", "Offline");
    expect(await text(".row .name")).toBe(firstRow);
    expect(await (await driver.findElement(By.xpath("//button[text()='Official']"))).getAttribute("data-state")).toBe("on");
    await screenshot(driver, "earlier-run-offline-1400x880");
  });
});
