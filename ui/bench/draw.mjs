// Drawing figures of the page in Chromium with a fake bridge: time to draw a 500-row page, to
// re-sort it by a column, and the longest frame while scrolling it end to end.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { chromium } from "playwright-core";

const dist = new URL("../dist/", import.meta.url).pathname;
const server = createServer(async (req, res) => {
  const path = req.url === "/" ? "/index.html" : req.url.split("?")[0];
  try {
    const body = await readFile(join(dist, path));
    res.writeHead(200, { "content-type": path.endsWith(".js") ? "text/javascript" : path.endsWith(".css") ? "text/css" : "text/html" });
    res.end(body);
  } catch {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const origin = `http://127.0.0.1:${server.address().port}`;

const fake = `
  const rows = Array.from({ length: 500 }, (_, i) => ({ id: "s" + i, name: "Server " + i + " | Conflict | Modded", scenarioId: "", scenarioName: "",
    scenarioThumbnailUrl: null, gameVersion: "", official: i % 7 === 0, passwordProtected: i % 5 === 0, battlEye: true, crossPlay: false,
    players: (i * 37) % 129, maxPlayers: 128, queue: i % 3, queueMax: 10, pingSiteId: "eu-" + (i % 4), region: "EU", platform: "pc",
    platforms: ["pc", "xbox", "psn"], modCount: i % 50, online: true, firstSeen: null, lastSeen: null, analytics: null, joinUrl: null }));
  window.__bkf = { invoke(name) {
    const answers = {
      get_local_state: { settings: { perPage: 500, autoRefresh: false, refreshIntervalSecs: 60, discordPresence: true }, favorites: [], recents: [], history: [] },
      is_debug_mode: false,
      get_start_state: { view: null, lastPage: null },
      list_watches: { watches: [] },
      get_status: { apiReachable: true, dataset: null, reportedStatus: "ok", note: null },
      get_fleet_now: { onlineServers: 1, players: 1, capacity: 1, queue: 0 },
      ping_regions: { "eu-0": { summary: { bestMs: 1, medianMs: 20, received: 3, sent: 3 } } },
      list_ping_sites: [],
    };
    // The list is held until the figure starts; every other answer comes at once.
    if (name === "list_servers")
      return new Promise((r) => { window.__releaseList = () => { window.__listAt = performance.now(); r({ servers: rows, totalServers: 500, totalPages: 1, currentPage: 1, filteredOut: 0, dataset: null }); }; });
    return Promise.resolve(answers[name] ?? null);
  }, window() { return Promise.resolve(null); } };
`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"] });
const runs = [];
for (let run = 0; run < 5; run++) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 880 } });
  await context.route("**/*", (route) => (route.request().url().startsWith(origin) ? route.continue() : route.abort()));
  const page = await context.newPage();
  await page.addInitScript(fake);
  await page.goto(origin + "/index.html");
  await page.waitForFunction(() => typeof window.__releaseList === "function");
  const draw = await page.evaluate(async () => {
    // The shell is drawn first, as it is while the request is on its way; the figure is the
    // drawing of the answer.
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
    window.__releaseList();
    await new Promise((r) => { const check = () => (document.querySelector(".row") ? r() : requestAnimationFrame(check)); check(); });
    await new Promise((r) => requestAnimationFrame(() => r()));
    return performance.now() - window.__listAt;
  });
  const sort = await page.evaluate(async () => {
    const start = performance.now();
    document.querySelector('[aria-label="Sort by mods"]').click();
    await new Promise((r) => { const check = () => (document.querySelector('[aria-label^="Sorted by mods"]') ? r() : requestAnimationFrame(check)); check(); });
    await new Promise((r) => requestAnimationFrame(() => r()));
    return performance.now() - start;
  });
  const longestFrame = await page.evaluate(async () => {
    const body = document.querySelector(".tbody");
    let last = performance.now();
    let longest = 0;
    while (body.scrollTop + body.clientHeight < body.scrollHeight - 1) {
      body.scrollTop += 120;
      await new Promise((r) => requestAnimationFrame(() => r()));
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }
    return longest;
  });
  runs.push({ draw, sort, longestFrame });
  await context.close();
}
await browser.close();
server.close();
const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
console.log(`500-row page drawn: ${median("draw").toFixed(1)} ms (median of ${runs.length})`);
console.log(`re-sort by a column: ${median("sort").toFixed(1)} ms`);
console.log(`longest frame while scrolling end to end: ${median("longestFrame").toFixed(1)} ms`);
