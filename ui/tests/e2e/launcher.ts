/**
 * Starts the demo service and the real launcher (through WebKitWebDriver) with a configuration
 * folder, addons folder and stand-in link handler (a desktop of its own) of the test's own. Everything stays on 127.0.0.1.
 */
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, existsSync, writeFileSync, chmodSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder, By, Capabilities, type WebDriver } from "selenium-webdriver";

export const BUILD = process.env.BKF_BUILD_DIR ?? new URL("../../../build", import.meta.url).pathname;
export const ARTIFACTS = process.env.BKF_ARTIFACTS ?? join(BUILD, "test-artifacts");
/** The launcher under test: the build's, or another build of it (the sanitizer builds). */
export const LAUNCHER = process.env.BKF_LAUNCHER ?? join(BUILD, "brackenfield-launcher");
/** The fake web service: the sanitizer runs take the plain build's, which they do not check. */
export const DEMO_SERVICE = process.env.BKF_DEMO_SERVICE ?? join(BUILD, "bkf_demo_service");
const ATSPI_TREE = new URL("../../../tests/e2e/atspi_tree.py", import.meta.url).pathname;
const XKEYS = new URL("../../../tests/e2e/xkeys.py", import.meta.url).pathname;
const ATSPI_EVENTS = new URL("../../../tests/e2e/atspi_events.py", import.meta.url).pathname;

export interface AccessibleNode {
  role: string;
  name: string;
  text: string;
  depth: number;
  attributes: Record<string, string>;
}

export interface AccessibleEvent {
  type: string;
  role: string;
  name: string;
  detail1: number;
  /** A child added or removed, with the text a screen reader would say of it; else the event's value. */
  data: string | number | { role: string; name: string; text: string };
}
const TSAN_SUPPRESSIONS = new URL("../../../tests/sanitizer/tsan-window.supp", import.meta.url).pathname;

async function freePort(): Promise<number> {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

async function until<T>(what: string, probe: () => T | undefined | Promise<T | undefined>, seconds = 30): Promise<T> {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    let value: T | undefined;
    try {
      value = await probe();
    } catch (error) {
      // The page redraws as answers arrive: an element found a moment ago may be gone. Look again.
      if ((error as Error).name !== "StaleElementReferenceError") throw error;
    }
    if (value !== undefined && value !== false) return value as T;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

export class World {
  dir = mkdtempSync(join(tmpdir(), "bkf-e2e-"));
  demo: ChildProcess | null = null;
  demoPort = 0;
  driverProcess: ChildProcess | null = null;
  notifier: ChildProcess | null = null;
  driver: WebDriver | null = null;
  /**
   * Variables the launcher is started with besides the world's own. The journeys read English
   * texts, so the desktop's language is English unless a journey says otherwise.
   */
  extraEnv: NodeJS.ProcessEnv = { LANGUAGE: "en" };

  get origin() {
    return `http://127.0.0.1:${this.demoPort}`;
  }

  async startDemo(): Promise<void> {
    const portFile = join(this.dir, "demo.port");
    this.demo = spawn(DEMO_SERVICE, ["--port-file", portFile, "--log", join(this.dir, "requests.log")], { stdio: "ignore" });
    this.demoPort = Number(await until("the demo service", () => (existsSync(portFile) ? readFileSync(portFile, "utf8").trim() : undefined)));
  }

  requests(): string[] {
    const log = join(this.dir, "requests.log");
    return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : [];
  }

  async demoGet(path: string): Promise<any> {
    const response = await fetch(this.origin + path);
    return response.json();
  }

  async setDemoFailure(rate: number): Promise<void> {
    await fetch(`${this.origin}/__demo/failure?rate=${rate}`);
  }

  /** Sets a demo server's population, so a full server can free a slot while it is watched. */
  async setPopulation(id: string, players: number, queue: number): Promise<void> {
    const response = await fetch(`${this.origin}/__demo/population?id=${id}&players=${players}&queue=${queue}`);
    if (!response.ok) throw new Error(`the demo service did not set the population of ${id}`);
  }

  /** A stand-in for the desktop's notification service on the test's session bus. */
  async startNotifications(): Promise<void> {
    const log = join(this.dir, "notifications.log");
    this.notifier = spawn(join(BUILD, "bkf_fake_notifications"), [log], { stdio: "ignore" });
    await until("the notification service", () => existsSync(log) || undefined);
  }

  notifications(): { id: number; app: string; summary: string; body: string; actions: string[] }[] {
    const log = join(this.dir, "notifications.log");
    return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)) : [];
  }

  /** Presses a notification's button as the desktop would. */
  pressNotification(id: number, action: string): void {
    execFileSync("gdbus", [
      "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications",
      "--method", "gg.brackenfield.test.FakeNotifications.InvokeAction", String(id), action,
    ]);
  }

  /**
   * A stand-in handler for steam:, https: and http: links that records the URI it is given,
   * registered as the user's default in the XDG folders the launcher's GIO reads (the user's
   * choice comes before any handler the system has).
   */
  fakeOpener(): void {
    const bin = join(this.dir, "bin");
    mkdirSync(bin, { recursive: true });
    writeFileSync(join(bin, "handler"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(this.dir, "opened.txt")}'\n`);
    chmodSync(join(bin, "handler"), 0o755);
    const applications = join(this.dir, "data", "applications");
    mkdirSync(applications, { recursive: true });
    const schemes = ["steam", "https", "http"];
    writeFileSync(
      join(applications, "test-handler.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test handler\nExec=${join(bin, "handler")} %u\nNoDisplay=true\nMimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join("")}\n`,
    );
    mkdirSync(join(this.dir, "config"), { recursive: true });
    writeFileSync(join(this.dir, "config", "mimeapps.list"), `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=test-handler.desktop\n`).join("")}`);
  }

  opened(): string[] {
    const file = join(this.dir, "opened.txt");
    return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
  }

  get addonsDir(): string {
    return join(this.dir, "addons");
  }

  /** The environment the launcher runs with, for a later start of it too. */
  get env(): NodeJS.ProcessEnv {
    return {
      ...process.env,
      BKF_API_BASE_URL: this.origin,
      XDG_CONFIG_HOME: join(this.dir, "config"),
      XDG_CACHE_HOME: join(this.dir, "cache"),
      XDG_STATE_HOME: join(this.dir, "state"),
      XDG_RUNTIME_DIR: join(this.dir, "run"),
      BKF_ADDONS_DIR: this.addonsDir,
      XDG_DATA_HOME: join(this.dir, "data"),
      // What a sanitizer build of the launcher finds goes to files the tests read. The toolkit's
      // own allocations at exit are not the launcher's leaks.
      ASAN_OPTIONS: `log_path=${join(this.dir, "sanitizer")}:detect_leaks=0:handle_abort=1:abort_on_error=1`,
      UBSAN_OPTIONS: `log_path=${join(this.dir, "sanitizer")}:print_stacktrace=1`,
      // The toolkit's libraries are not instrumented: only the launcher's own code is checked.
      TSAN_OPTIONS: `log_path=${join(this.dir, "sanitizer")}:handle_abort=1:ignore_noninstrumented_modules=1:suppressions=${TSAN_SUPPRESSIONS}`,
      ...this.extraEnv,
    };
  }

  /** A later start of the launcher with `args`: its exit status and what it wrote. */
  async startAgain(args: string[]): Promise<{ status: number | null; stderr: string }> {
    const child = spawn(LAUNCHER, args, { env: this.env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr!.on("data", (chunk) => (stderr += String(chunk)));
    const timer = setTimeout(() => child.kill(), 30_000);
    const status = await new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
    clearTimeout(timer);
    return { status, stderr };
  }

  async launch(options: { unique?: boolean } = {}): Promise<WebDriver> {
    const port = await freePort();
    const env = this.env;
    this.fakeOpener();
    mkdirSync(join(this.dir, "run"), { recursive: true });
    const args = options.unique ? ["--automation", "--unique"] : ["--automation"];
    this.driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
    await until("WebKitWebDriver", async () => {
      try {
        return (await fetch(`http://127.0.0.1:${port}/status`)).ok || undefined;
      } catch {
        return undefined;
      }
    });
    const capabilities = new Capabilities();
    capabilities.setBrowserName("brackenfield-launcher");
    capabilities.set("webkitgtk:browserOptions", { binary: LAUNCHER, args });
    this.driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(capabilities).build();
    return this.driver;
  }

  /**
   * What assistive technology reads of the running window: every accessible object, from the
   * desktop's accessibility bus (the session bus's), in tree order.
   */
  accessibleTree(): AccessibleNode[] {
    // Debian's interpreter, which has the AT-SPI bindings, whatever python3 comes first on PATH.
    const lines = execFileSync("/usr/bin/python3", [ATSPI_TREE, this.launcherPid()], { timeout: 60_000 }).toString();
    return lines.split("\n").filter(Boolean).map((line) => JSON.parse(line));
  }

  private launcherPid(): string {
    return execFileSync("pgrep", ["-P", String(this.driverProcess!.pid)]).toString().trim().split("\n")[0]!;
  }

  /**
   * What assistive technology hears from the running window from now on, for at most `seconds`:
   * the events a screen reader is told (a node added to a live region, a changed name or state).
   */
  async listenAccessible(seconds = 60): Promise<{ heard(): AccessibleEvent[]; stop(): void }> {
    const listener = spawn("/usr/bin/python3", [ATSPI_EVENTS, this.launcherPid(), String(seconds)], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    listener.stdout!.on("data", (chunk: Buffer) => (output += chunk.toString()));
    await until("the accessibility listener", () => (output.startsWith("ready") ? true : undefined));
    return {
      heard: () =>
        output
          .split("\n")
          .slice(1)
          .filter(Boolean)
          .map((line) => JSON.parse(line) as AccessibleEvent),
      stop: () => listener.kill(),
    };
  }

  async quit(): Promise<void> {
    try {
      await this.driver?.quit();
    } catch {
      // The window may already be closed.
    }
    this.driver = null;
    this.driverProcess?.kill();
    this.driverProcess = null;
  }

  async dispose(): Promise<void> {
    await this.quit();
    await Promise.all([ended(this.demo), ended(this.notifier)]);
    this.demo = null;
    this.notifier = null;
    rmSync(this.dir, { recursive: true, force: true });
  }
}

/**
 * Presses keys on the X server's keyboard, the pointer at the screen point `at` (where the window
 * takes the keyboard): keys that reach the toolkit's handlers of the window, which a driver's keys
 * go around. `keys` are X keysym names ("a", "BackSpace").
 */
export function realKeys(at: { x: number; y: number }, ...keys: string[]): void {
  execFileSync("/usr/bin/python3", [XKEYS, String(Math.round(at.x)), String(Math.round(at.y)), ...keys], { timeout: 30_000 });
}

export async function screenshot(driver: WebDriver, name: string): Promise<void> {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, `${name}.png`), await driver.takeScreenshot(), "base64");
}

export { until };

/**
 * What the journeys read of the window: an element's text, a wait for it to read something (an
 * element redrawn meanwhile is looked up again), and a control by its accessible name.
 */
/** A font stack's families as the style engine reads them: the text of one is written as it was
 * declared, the computed one as the engine serialises it (quotes and spaces differ). */
export function fontFamilies(stack: string): string[] {
  return stack
    .split(",")
    .map((family) => family.trim().replace(/^(["'])(.*)\1$/, "$2"))
    .filter((family) => family !== "");
}

/** The window's declared font stacks and the body's computed one. */
export async function fontStacks(driver: WebDriver): Promise<{ sans: string[]; mono: string[]; body: string[] }> {
  const [sans = "", mono = "", body = ""] = await driver.executeScript<string[]>(
    "const s = getComputedStyle(document.documentElement); return [s.getPropertyValue('--native-sans'), s.getPropertyValue('--native-mono'), getComputedStyle(document.body).fontFamily]",
  );
  return { sans: fontFamilies(sans), mono: fontFamilies(mono), body: fontFamilies(body) };
}

/** A font configuration of this machine's without the Liberation families (which Wine, and most
 * desktops, bring): the window's stacks on a machine that lacks them. */
export function fontConfigWithoutLiberation(dir: string): string {
  const file = join(dir, "fonts-without-liberation.conf");
  writeFileSync(
    file,
    `<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>\n  <selectfont><rejectfont><glob>/usr/share/fonts/truetype/liberation*/*</glob></rejectfont></selectfont>\n</fontconfig>\n`,
  );
  return file;
}

export function pageHelpers(driver: () => WebDriver) {
  const text = async (css: string) => (await driver().findElement(By.css(css))).getText();
  const waitText = async (css: string, expected: string | RegExp) =>
    until(`${css} to read ${expected}`, async () => {
      try {
        const t = await text(css);
        return (typeof expected === "string" ? t.includes(expected) : expected.test(t)) ? t : undefined;
      } catch {
        return undefined;
      }
    });
  const byLabel = (label: string) => By.css(`[aria-label="${label}"]`);
  return { text, waitText, byLabel };
}

/** Ends a child: asked to stop, then killed if it has not within five seconds. */
async function ended(child: ChildProcess | null): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await exited;
  clearTimeout(timer);
}
