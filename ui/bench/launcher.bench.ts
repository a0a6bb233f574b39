// The real launcher against the demo service: the bridge round trip of a cached 500-server
// list_servers against get_local_state, the time from process start to the first page drawn,
// and the memory of the launcher with its WebKit processes (proportional set size summed).
import { readdirSync, readFileSync } from "node:fs";
import { it } from "vitest";
import { By } from "selenium-webdriver";

import { until, World } from "../tests/e2e/launcher";

function pssKiB(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

function childrenOf(pid: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // The process has ended.
    }
  }
  return out;
}

function launcherPid(): number {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, "utf8").includes("brackenfield-launcher\0--automation")) return Number(entry);
    } catch {
      // The process has ended.
    }
  }
  return 0;
}

it("measures the real launcher", async () => {
  const world = new World();
  await world.startDemo();
  const started = Date.now();
  const driver = await world.launch();
  await until("the first page", async () => ((await driver.findElements(By.css(".row"))).length > 0 ? true : undefined), 60);
  const startup = Date.now() - started;

  const roundTrip = async (name: string, args: object, n: number) =>
    (await driver.executeAsyncScript(
      `const [name, args, n, done] = arguments;
       (async () => { const t = performance.now(); for (let i = 0; i < n; i++) await window.__bkf.invoke(name, args); done((performance.now() - t) / n); })();`,
      name,
      args,
      n,
    )) as number;
  const query = { query: { search: "", sort: "players", region: null, platform: null, official: null, hasMods: null, battleye: null, locked: null, includeOffline: false, minPlayers: 0, page: 1, perPage: 500 } };
  await roundTrip("list_servers", query, 3);
  const list = await roundTrip("list_servers", query, 40);
  const local = await roundTrip("get_local_state", {}, 40);

  await driver.executeScript(`document.querySelector('[aria-label="Next page"]')`);
  const pid = launcherPid();
  const family = [pid, ...childrenOf(pid)];
  const pss = family.reduce((sum, p) => sum + pssKiB(p), 0);
  console.log(`start-up to first page drawn (WebDriver session included): ${startup} ms`);
  console.log(`bridge round trip, cached list_servers of 500: ${list.toFixed(2)} ms; get_local_state: ${local.toFixed(2)} ms; ratio ${(list / local).toFixed(1)}x`);
  console.log(`memory (PSS) of the launcher and its ${family.length - 1} WebKit processes: ${(pss / 1024).toFixed(0)} MiB`);
  await world.dispose();
});
