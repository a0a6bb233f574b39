#!/usr/bin/env python3
"""The launcher's window at rest and over an evening, against the engine's floor, in one run.

idle     The launcher (its own defaults, the browser view of the demo service, 500 servers a page)
         and the bare WebKitGTK program (bench/BareWebView.cpp, the engine's defaults) with its
         trivial page, and with that page and one text changed every second (as an age the page
         shows under a minute, "Updated 37s ago", is), run side by side under the caller's X server. Once both have drawn their page
         and rested SETTLE seconds (past the desktop's caret blink timeout, 10 s by default), the
         CPU time of each whole process tree and the wake-ups of each program's own process (its
         threads' context switches) are counted over the same IDLE seconds (300 by default: the
         page's status check, once a minute, falls in it five times).
session  The launcher's page drives the window through an evening in ten rounds
         (src/benchSession.ts): 1,000 row selections by key and click, 200 searches and filter
         changes, 100 inspector opens with the history chart in each of its 8 ranges, 100
         favourite toggles, 50 view and language switches; the demo service fails every request
         through rounds 4 and 5 and answers again from round 6. After each round and 5 s of rest
         (the engine collects garbage on timers of its own) the proportional set size of the tree
         is read, and the page tells its nodes, listeners on the window and
         the document, pending timers and charts. The first round warms up: growth is the last
         round's against it.

Each figure is reported as the median and the lower quartile (p25) of its rounds, with the
rounds' values behind it.

usage: rest.py BUILD [ROUNDS [IDLE_SECONDS [idle]]]
  an IDLE_SECONDS of 0 runs the long session only; "idle" after it runs the idle part only
"""
import os
import selectors
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from proctree import bench_home, cpu_ticks, pss_by_program, session_bus, start_demo, stop, wakeups, woke_since

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
idle_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 300
idle_only = len(sys.argv) > 4 and sys.argv[4] == "idle"
settle_seconds = 15
work = tempfile.mkdtemp(prefix="bkf-rest-bench-")
started = []


class Marks:
    """A started program's marks ("bkf-mark <ms> <what> ..." on standard error) as they come."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        start_new_session=True)
        started.append(self.process)
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stderr, selectors.EVENT_READ)
        self.buffer = b""
        self.seen = []

    def until(self, what, seconds=120):
        """Reads marks until one named `what`; every mark read on the way is handed back."""
        deadline = time.monotonic() + seconds
        read = []
        while time.monotonic() < deadline:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                parts = line.decode(errors="replace").split()
                if len(parts) >= 3 and parts[0] == "bkf-mark":
                    read.append(parts[2:])
                    if parts[2] == what:
                        return read
            if self.selector.select(timeout=1):
                chunk = os.read(self.process.stderr.fileno(), 65536)
                if not chunk:
                    break
                self.buffer += chunk
        raise RuntimeError(f"no mark {what!r} from the {os.path.basename(self.process.args[0])}: {read}")


IDLERS = ("launcher", "bare", "bare clock")


def idle_round(launcher_env, base):
    programs = [Marks([f"{build}/brackenfield-launcher"], launcher_env), Marks([f"{build}/bkf_bare_webview", "trivial"], base),
                Marks([f"{build}/bkf_bare_webview", "clock"], base)]
    try:
        for program in programs:
            program.until("done")
        time.sleep(settle_seconds)
        pids = [program.process.pid for program in programs]
        ticks = [cpu_ticks(p) for p in pids]
        woke = [wakeups(p) for p in pids]
        t0 = time.monotonic()
        time.sleep(idle_seconds)
        elapsed = time.monotonic() - t0
        ticks = [cpu_ticks(p) - t for p, t in zip(pids, ticks)]
        woke = [woke_since(p, w) / elapsed for p, w in zip(pids, woke)]
        hz = os.sysconf("SC_CLK_TCK")
        figures = {}
        for name, t, w in zip(IDLERS, ticks, woke):
            figures[f"{name} cpu %"] = 100 * t / hz / elapsed
            figures[f"{name} wakes/s"] = w
        return figures
    finally:
        for program in programs:
            stop(program.process)


def session_round(env, origin):
    launcher = Marks([f"{build}/brackenfield-launcher"], env)
    try:
        launcher.until("settled")
        pss, holdings, programs = {}, {}, {}
        for _ in range(10):
            mark = launcher.until("round", 600)[-1]
            n = int(mark[1])
            programs[n] = pss_by_program(launcher.process.pid)
            pss[n] = sum(programs[n].values())
            holdings[n] = [int(v) for v in mark[2:]]
            # The service fails through rounds 4 and 5.
            if n in (3, 5):
                urllib.request.urlopen(f"{origin}/__demo/failure?rate={1 if n == 3 else 0}").read()
        launcher.until("done")
        last = max(pss)
        by_round = lambda name: " ".join(f"{programs[n].get(name, 0):.0f}" for n in sorted(programs))
        print(f"    PSS by round, MiB: {' '.join(f'{pss[n]:.0f}' for n in sorted(pss))}; the web process: "
              f"{by_round('WebKitWebProces')}; the launcher's own: {by_round('brackenfield-la')}")
        return {"pss warm": pss[1], "pss last": pss[last], "growth": pss[last] / pss[1], "holdings warm": holdings[1],
                "holdings last": holdings[last],
                "programs": (programs[1], programs[last])}
    finally:
        urllib.request.urlopen(f"{origin}/__demo/failure?rate=0").read()
        stop(launcher.process)


def main():
    origin = start_demo(build, work, started)
    base = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session_bus(started))
    idle, session = [], []
    for r in range(rounds):
        # A launcher of its own each round: the page kept from an earlier run, as a player has it.
        if idle_seconds > 0:
            idle.append(idle_round(bench_home(build, base, origin, os.path.join(work, f"idle-{r}"), "idle"), base))
        if not idle_only:
            session.append(session_round(bench_home(build, base, origin, os.path.join(work, f"session-{r}"), "session"), origin))
        print(f"round {r + 1}/{rounds} done", file=sys.stderr)

    def med(values):
        return statistics.median(values)

    def p25(values):
        return statistics.quantiles(sorted(values), n=4, method="inclusive")[0] if len(values) > 1 else values[0]

    def line(title, values, unit=""):
        shown = " ".join(f"{v:.2f}" for v in values)
        print(f"  {title:44} median {med(values):8.2f}{unit}  p25 {p25(values):8.2f}{unit}   rounds: {shown}")

    if idle:
        print(f"{rounds} rounds; idle over {idle_seconds:.0f} s after {settle_seconds} s of rest, side by side")
        for name in IDLERS:
            line(f"{name}, CPU of the tree %", [x[f"{name} cpu %"] for x in idle])
        for name in IDLERS:
            line(f"{name}, wake-ups of its own process /s", [x[f"{name} wakes/s"] for x in idle])
        for floor in ("bare", "bare clock"):
            ratios = [x["launcher cpu %"] / x[f"{floor} cpu %"] if x[f"{floor} cpu %"] else float("inf") for x in idle]
            line(f"idle CPU, launcher / {floor}", ratios, "x")
    if not session:
        return
    print("long session (10 rounds, the first a warm-up)")
    line("PSS after the warm-up round, MiB", [x["pss warm"] for x in session])
    line("PSS after the last round, MiB", [x["pss last"] for x in session])
    line("growth (goal <= 1.1)", [x["growth"] for x in session], "x")
    for name in sorted(session[0]["programs"][0]):
        warm = [x["programs"][0].get(name, 0) for x in session]
        last = [x["programs"][1].get(name, 0) for x in session]
        print(f"  PSS of {name:22} MiB, after the warm-up: {' '.join(f'{v:.1f}' for v in warm):24} after the last round: {' '.join(f'{v:.1f}' for v in last)}")
    names = ("nodes", "listeners", "timers", "intervals", "charts")
    for i, name in enumerate(names):
        warm = [x["holdings warm"][i] for x in session]
        last = [x["holdings last"][i] for x in session]
        print(f"  page {name:10} after the warm-up: {' '.join(map(str, warm)):24} after the last round: {' '.join(map(str, last))}")


try:
    main()
finally:
    for process in started:
        stop(process)
    subprocess.run(["rm", "-rf", work])
