/**
 * Closing the launcher while it is busy: a hundred commands of the page in flight against a
 * service that holds every request, and the slot alert's check of a kept watch due. The
 * launcher must end, by its close control and by SIGTERM, without waiting on any of it. Run
 * with the sanitizer builds of the launcher (BKF_LAUNCHER), any report they write (a use after
 * free, a race, a toolkit call or an answer to the page off the main thread) fails the run.
 */
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { By } from "selenium-webdriver";

import { LAUNCHER, until, World } from "./launcher";

function launcherPid(): number | undefined {
  try {
    const found = execFileSync("pgrep", ["-n", "-f", `^${LAUNCHER} --automation`], { encoding: "utf8" }).trim();
    return found ? Number(found) : undefined;
  } catch {
    return undefined;
  }
}

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

describe("closing the launcher with work in flight", () => {
  for (const how of ["close control", "SIGTERM"] as const) {
    it(`ends by the ${how} with a hundred commands in flight and a slot check due`, async () => {
      const world = new World();
      try {
        await world.startDemo();
        // A kept watch is checked soon after the start: its request is in flight at the end.
        const state = join(world.dir, "state", "gg.brackenfield.launcher");
        mkdirSync(state, { recursive: true });
        const now = Date.now();
        writeFileSync(
          join(state, "watches.json"),
          JSON.stringify({ format: 1, watches: [{ serverId: "bm_1", serverName: "Watched", startedAt: now, endsAt: now + 3_600_000, checkedAt: null }] }),
        );
        const driver = await world.launch();
        await until("the page's bridge", () => driver.executeScript<boolean>("return typeof window.__bkf === 'object'"));
        const pid = await until("the launcher's process", launcherPid);

        await fetch(`${world.origin}/__demo/hold?on=1`);
        await driver.executeScript(`
          const names = ["get_server", "get_server_history", "ping_server", "get_mod_readiness", "get_status", "list_servers", "toggle_favorite", "watch_server"];
          for (let i = 0; i < 100; i++) {
            const name = names[i % names.length];
            const args = name === "list_servers" ? { query: { page: 1 + i } }
              : name === "get_server_history" ? { id: "bm_" + i, range: "oneDay" }
              : name === "watch_server" ? { id: "bm_" + i, name: "S" + i, minutes: 30 }
              : name === "get_status" ? {} : { id: "bm_" + i };
            window.__bkf.invoke(name, args).catch(() => undefined);
          }
          return true;`);
        // Some of them reach the service and wait there; the rest wait on the launcher's side.
        await until("requests held by the service", () => (world.requests().length > 0 ? true : undefined));

        if (how === "close control") {
          // The window is gone before the driver can say the click was done.
          await driver
            .findElement(By.css('[aria-label="Close"]'))
            .then((button) => button.click())
            .catch(() => undefined);
        } else {
          process.kill(pid, "SIGTERM");
        }
        await until("the launcher to end", () => (alive(pid) ? undefined : true), 60);
        // It closed as a window closes: where it was is kept for the next start.
        expect(existsSync(join(state, "view.json"))).toBe(true);
        const reports = readdirSync(world.dir).filter((name) => name.startsWith("sanitizer"));
        const text = reports.map((name) => readFileSync(join(world.dir, name), "utf8")).join("\n");
        expect(text).toBe("");
      } finally {
        await world.dispose();
      }
    });
  }
});
