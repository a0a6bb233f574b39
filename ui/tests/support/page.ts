/**
 * Runs the built page (dist/) in Debian's Chromium with a fake `window.__bkf`. The fake's
 * behaviour is plain JavaScript source evaluated in the page before any page script runs.
 * Nothing leaves the machine: the page is served from 127.0.0.1 and every other request is
 * aborted.
 */
import { createServer, type Server } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";

// @ts-expect-error The build's helper is plain JavaScript.
import { compilePseudoCatalogue } from "../../i18n.mjs";

const DIST = new URL("../../dist/", import.meta.url).pathname;
const TYPES: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

export interface Harness {
  browser: Browser;
  server: Server;
  origin: string;
  close(): Promise<void>;
}

export async function startHarness(): Promise<Harness> {
  const server = createServer(async (req, res) => {
    let path = (req.url ?? "/").split("?")[0] === "/" ? "/index.html" : (req.url ?? "/").split("?")[0]!;
    // The window serves the chosen language's texts under this name; here English unless a page asks.
    if (path === "/i18n-current.js") path = "/i18n-en.js";
    try {
      const body = await readFile(join(DIST, path));
      res.writeHead(200, { "content-type": TYPES[extname(path)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;
  const browser = await chromium.launch({
    executablePath: process.env.BKF_CHROMIUM ?? "/usr/bin/chromium",
    // Scroll bars take their room, as in the window.
    ignoreDefaultArgs: ["--hide-scrollbars"],
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  return {
    browser,
    server,
    origin: `http://127.0.0.1:${port}`,
    async close() {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

/** The in-page fake: `handlers` is JS source of an object mapping command names to functions. */
export function fakeBridgeScript(handlers: string): string {
  return `
    window.__calls = [];
    window.__pending = [];
    window.__handlers = (${handlers});
    window.__bkf = {
      invoke(name, args) {
        args = args === undefined ? {} : args;
        window.__calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
        const handler = window.__handlers[name];
        return new Promise((resolve, reject) => {
          if (!handler) { window.__pending.push({ name, args, resolve, reject }); return; }
          try {
            const value = handler.call(window.__handlers, args);
            if (value && value.__reject !== undefined) reject(value.__reject);
            else if (value && value.__defer) window.__pending.push({ name, args, resolve, reject });
            else resolve(value);
          } catch (e) { reject(e); }
        });
      },
      window(action) { window.__calls.push({ name: "window:" + action, args: {} }); return Promise.resolve(null); },
    };
  `;
}

let pseudo: Promise<string> | undefined;

/**
 * The page in the window's stead: `language` is the texts it is served at start (a shipped tag,
 * or "pseudo" for the tests' pseudo-language).
 */
export async function openPage(
  harness: Harness,
  handlers: string,
  size = { width: 1400, height: 880 },
  options: { fakeClock?: boolean; language?: string; initScript?: string } = {},
): Promise<Page> {
  const context = await harness.browser.newContext({ viewport: size });
  await context.route("**/*", async (route) => {
    const url = route.request().url();
    if (!url.startsWith(harness.origin)) return route.abort();
    if (url.endsWith("/i18n-current.js") && options.language && options.language !== "en") {
      const body = options.language === "pseudo" ? await (pseudo ??= compilePseudoCatalogue()) : await readFile(join(DIST, `i18n-${options.language}.js`), "utf8");
      return route.fulfill({ status: 200, contentType: "text/javascript; charset=utf-8", body });
    }
    return route.continue();
  });
  const page = await context.newPage();
  await page.addInitScript(fakeBridgeScript(handlers));
  if (options.initScript) await page.addInitScript(options.initScript);
  // Timers then move only when a test says so.
  if (options.fakeClock) await page.clock.install();
  await page.goto(`${harness.origin}/index.html`);
  return page;
}

export type CallRecord = { name: string; args: Record<string, any> };

export async function calls(page: Page, name?: string): Promise<CallRecord[]> {
  const all = (await page.evaluate(() => (window as any).__calls)) as CallRecord[];
  return name ? all.filter((c) => c.name === name) : all;
}

/** Standard fixtures: a 500-server fleet served page by page. */
export const standardHandlers = `{
  fleet: Array.from({ length: 1234 }, (_, i) => ({
    id: "00000000-0000-4000-8000-" + String(i).padStart(12, "0"),
    name: "Server " + String(i).padStart(4, "0"),
    scenarioId: "", scenarioName: "Conflict - Everon", scenarioThumbnailUrl: null, gameVersion: "1.4.0",
    official: i % 7 === 0, passwordProtected: i % 5 === 0, battlEye: true, crossPlay: false,
    players: 128 - (i % 129), maxPlayers: 128, queue: i % 3, queueMax: 10,
    pingSiteId: ["eu-fra", "us-nyc", "au-syd"][i % 3], region: "EU", platform: "pc", platforms: ["pc", "xbox"],
    modCount: i % 4, online: i % 11 !== 0, firstSeen: null, lastSeen: null, analytics: null, joinUrl: null,
  })),
  get_local_state() { return { settings: { perPage: 100, autoRefresh: true, refreshIntervalSecs: 60, discordPresence: true }, favorites: [], recents: [], history: [] }; },
  is_debug_mode() { return false; },
  list_servers({ query }) {
    const rows = this.fleet.filter((s) => s.name.toLowerCase().includes(query.search.toLowerCase()));
    const start = (query.page - 1) * query.perPage;
    return { servers: rows.slice(start, start + query.perPage), totalServers: rows.length, totalPages: Math.ceil(rows.length / query.perPage),
             currentPage: query.page, filteredOut: 0,
             dataset: { warming: false, stale: false, snapshotAgeSeconds: 12, lastCollectionAt: null, serverCount: 1234, onlineServerCount: 1200, offlineServerCount: 34 } };
  },
  get_status() { return { apiReachable: true, dataset: null, reportedStatus: "ok", note: null }; },
  get_fleet_now() { return { onlineServers: 1200, players: 45678, capacity: 99999, queue: 12 }; },
  ping_regions() { return { "eu-fra": { summary: { bestMs: 20, medianMs: 24, received: 3, sent: 3 } }, "us-nyc": { summary: { bestMs: 90, medianMs: 95, received: 3, sent: 3 } } }; },
  list_ping_sites() { return [{ id: "eu-fra", label: "Frankfurt", regionGroup: "Europe", address: null }, { id: "us-nyc", label: "", regionGroup: "", address: null }]; },
  get_server({ id }) {
    const s = this.fleet.find((x) => x.id === id) || this.fleet[0];
    return Object.assign({}, s, { id, present: true, hostType: null, joinable: true, host: "203.0.113.5", port: 2001, fps: 60, activity: null,
      modSummary: { count: 2, knownSize: 3145728, knownSizeText: null, unresolvedCount: 0 },
      mods: [{ id: "59A3A6D5E1C7B2F4", name: "RHS Core", version: "1.0", size: 3145728, sizeText: null, sizeKnown: true, modUrl: null },
             { id: "AAAAAAAAAAAAAAAA", name: "", version: "", size: 0, sizeText: null, sizeKnown: false, modUrl: null }] });
  },
  get_server_history() { return { serverId: "x", range: "24h", bucket: "15 minutes", points: [{ t: 0, avg: 7, min: 5, max: 10, cap: 64 }, { t: 1, avg: 14, min: 8, max: 20, cap: 64 }] }; },
  get_mod_readiness() { return { available: true, required: 2, upToDate: 1, outdated: 0, missing: 1, missingBytes: 0, unresolvedMods: 1, installedTotal: 7, mods: [{ id: "AAAA000000000001", state: "installed", installedVersion: "1.0.0" }, { id: "AAAA000000000002", state: "missing", installedVersion: null }] }; },
  ping_server() { return { summary: { bestMs: 20, medianMs: 30, received: 3, sent: 4 } }; },
  toggle_favorite() { return true; },
  get_start_state() { return { view: null, lastPage: null }; },
  get_language() { return { choice: this.languageChoice ?? null, desktop: "en" }; },
  set_language({ language }) { this.languageChoice = language; return { choice: language, desktop: "en" }; },
  remember_view() { return null; },
}`;

/** The standard fixtures with some commands answered otherwise (`overrides` is JS source of an object). */
export const withOverrides = (overrides: string) => `Object.assign(${standardHandlers}, ${overrides})`;
