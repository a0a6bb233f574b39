/**
 * What the page does when the window was started for a benchmark: mark the first rows drawn, then
 * time the bridge round trip of the shown page's list and scrolling the table end to end. Started
 * for the idle figures, it marks the first rows and leaves the page alone; for the long session,
 * it runs that (./benchSession.ts).
 */
import { runSession } from "./benchSession";
import { benchKind, benchMark, frame, median, scrollFrames } from "./lib/bench";
import { createCommands } from "./lib/commands";
import type { AppModel } from "./models/appModel";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function runBench(app: AppModel): Promise<void> {
  const kind = await benchKind();
  if (kind === "session") return runSession(app);
  while (document.querySelectorAll(".row").length === 0) await frame();
  await frame();
  benchMark("rows");
  await sleep(1500);
  // Memory is read here, with the page loaded and nothing else asked of it.
  benchMark("settled");
  await sleep(500);
  if (kind === "idle") {
    benchMark("done");
    return;
  }
  const query = { ...app.browse.query.value, page: 1 };
  const native = window.__bkf!;
  const commands = createCommands((name, args) => native.invoke(name, args));
  let bytes = 0;
  const times: number[] = [];
  for (let i = 0; i < 20; i++) {
    const t = performance.now();
    const page = await commands.listServers(query);
    times.push(performance.now() - t);
    if (i === 0) bytes = JSON.stringify(page).length;
  }
  benchMark("bridge", `${median(times).toFixed(2)} ${bytes}`);
  const rows = document.querySelector<HTMLElement>(".tbody");
  if (rows) {
    const { longest, p95 } = await scrollFrames(rows, 120);
    benchMark("scroll", `${longest.toFixed(1)} ${p95.toFixed(1)}`);
  }
  benchMark("done");
}
