#!/usr/bin/env python3
"""The launcher's window against the engine's floor, measured in one run.

Runs the real launcher (against the demo service, 500 servers a page) and a bare WebKitGTK
program (bench/BareWebView.cpp) in interleaved rounds, in random order within each round, under
the caller's X server. Both print marks with the monotonic clock ("bkf-mark <ms> <what>"), so no
WebDriver is involved:
  rows    first rows drawn (two animation frames after they are in the document), from process start
  bridge  median round trip of the 500-server list through the script-message hop, parsed in the page
  scroll  longest frame while the rows scroll end to end, 120 px a frame
  settled 1.5 s after the first rows: the proportional set size of the process and all its
          descendants is read (the page loaded, nothing else asked of it)
  done    after the bridge and scrolling runs: the set size is read again

usage: window.py BUILD_DIR [ROUNDS]
"""
import json
import os
import random
import selectors
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
work = tempfile.mkdtemp(prefix="bkf-window-bench-")
started = []


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def descendants(root):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                parents[int(entry)] = int(stat[stat.rindex(")") + 2 :].split()[1])
            except OSError:
                pass
    family, grew = {root}, True
    while grew:
        grew = False
        for pid, ppid in parents.items():
            if ppid in family and pid not in family:
                family.add(pid)
                grew = True
    return family


def pss_mib(root):
    total = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def run(command, env):
    t0 = time.monotonic() * 1000
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    started.append(process)
    marks, buffer, settled_pss = {}, b"", None
    selector = selectors.DefaultSelector()
    selector.register(process.stderr, selectors.EVENT_READ)
    deadline = time.monotonic() + 90
    try:
        while "done" not in marks and time.monotonic() < deadline:
            if not selector.select(timeout=1):
                continue
            chunk = os.read(process.stderr.fileno(), 65536)
            if not chunk:
                break
            buffer += chunk
            *lines, buffer = buffer.split(b"\n")
            for line in lines:
                parts = line.decode(errors="replace").split()
                if len(parts) >= 3 and parts[0] == "bkf-mark":
                    marks[parts[2]] = (float(parts[1]) - t0, parts[3:])
                    if parts[2] == "settled":
                        settled_pss = pss_mib(process.pid)
        if "done" not in marks:
            raise RuntimeError(f"{command[0]} gave no marks: {sorted(marks)}")
        return {
            "rows": marks["rows"][0],
            "bridge": float(marks["bridge"][1][0]) if "bridge" in marks else None,
            "bytes": int(marks["bridge"][1][1]) if "bridge" in marks else None,
            "scroll": float(marks["scroll"][1][0]) if "scroll" in marks else None,
            "pss": settled_pss,
            "pss after": pss_mib(process.pid),
        }
    finally:
        stop(process)


def main():
    port_file = os.path.join(work, "port")
    demo = subprocess.Popen([f"{build}/bkf_demo_service", "--port-file", port_file], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    started.append(demo)
    for _ in range(100):
        if os.path.exists(port_file) and open(port_file).read().strip():
            break
        time.sleep(0.1)
    origin = f"http://127.0.0.1:{open(port_file).read().strip()}"
    hop = os.path.join(work, "hop.json")
    with urllib.request.urlopen(origin + "/v2/servers?page=1&perPage=500&sort=players") as answer, open(hop, "wb") as out:
        out.write(answer.read())

    # A session bus of the run's own, as a desktop has: without one, GLib and WebKit would each
    # start one through the X server, and the launcher would run without its single instance.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True,
                           start_new_session=True)
    started.append(bus)
    base = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().strip())

    def launcher_env(name, compositing):
        home = os.path.join(work, name)
        env = dict(base, BKF_BENCH="1", BKF_API_BASE_URL=origin, XDG_CONFIG_HOME=f"{home}/config",
                   XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run")
        if compositing:
            env["BKF_COMPOSITING"] = compositing
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        settings = {"settings": {"perPage": 500, "autoRefresh": False, "refreshIntervalSecs": 15, "discordPresence": False}}
        subprocess.run([f"{build}/brackenfield-launcher", "--invoke", "update_settings", json.dumps(settings)], env=env,
                       stdout=subprocess.DEVNULL, check=True)
        return env

    def cold(env):
        # No page kept from an earlier run.
        subprocess.run(["rm", "-rf", env["XDG_CACHE_HOME"]], check=True)
        return env

    variants = {}
    # Accelerated compositing on and off for both programs, and the launcher as it ships (its own
    # choice: off without a GPU to render with).
    for policy in ["always", "never"]:
        suffix = f" (compositing {'on' if policy == 'always' else 'off'})"
        flags = ["--compositing", policy]
        cold_env, warm_env = launcher_env(f"cold-{policy}", policy), launcher_env(f"warm-{policy}", policy)
        variants["bare trivial" + suffix] = lambda f=flags: run([f"{build}/bkf_bare_webview", "trivial", *f], base)
        variants["bare rows" + suffix] = lambda f=flags: run([f"{build}/bkf_bare_webview", "rows", "--hop", hop, *f], base)
        variants["launcher" + suffix] = lambda e=cold_env: run([f"{build}/brackenfield-launcher"], cold(e))
        variants["launcher, last page kept" + suffix] = lambda e=warm_env: run([f"{build}/brackenfield-launcher"], e)
    shipped = launcher_env("shipped", "")
    variants["launcher as shipped"] = lambda e=shipped: run([f"{build}/brackenfield-launcher"], cold(e))

    results = {name: [] for name in variants}
    for r in range(rounds):
        order = list(variants)
        random.shuffle(order)
        for name in order:
            results[name].append(variants[name]())
        print(f"round {r + 1}/{rounds} done", file=sys.stderr)

    def med(name, key):
        values = [x[key] for x in results[name] if x[key] is not None]
        return statistics.median(values) if values else None

    columns = (("rows", "rows ms", 8), ("pss", "PSS MiB", 8), ("pss after", "PSS after", 10), ("bridge", "bridge ms", 10),
               ("scroll", "scroll ms", 10))
    print(f"{'variant':48} " + " ".join(f"{title:>{w}}" for _, title, w in columns))
    for name in variants:
        cells = [med(name, key) for key, _, _ in columns]
        print(f"{name:48} " + " ".join(f"{c:>{w}.1f}" if c is not None else f"{'-':>{w}}" for c, (_, _, w) in zip(cells, columns)))
    for suffix in [" (compositing on)", " (compositing off)"]:
        launcher, warm = "launcher" + suffix, "launcher, last page kept" + suffix
        trivial, rows = "bare trivial" + suffix, "bare rows" + suffix
        print(f"ratios{suffix}:")
        print(f"  start, first rows / bare trivial page drawn: {med(launcher, 'rows') / med(trivial, 'rows'):.2f}x"
              f" (last page kept: {med(warm, 'rows') / med(trivial, 'rows'):.2f}x)")
        print(f"  memory, PSS with 500 rows loaded / bare trivial page: {med(launcher, 'pss') / med(trivial, 'pss'):.2f}x"
              f" (/ bare 500 rows: {med(launcher, 'pss') / med(rows, 'pss'):.2f}x;"
              f" after the bridge and scrolling runs / bare rows after the same: {med(launcher, 'pss after') / med(rows, 'pss after'):.2f}x)")
        print(f"  bridge, list of 500 ({int(med(launcher, 'bytes'))} B) / bare hop of the same body: "
              f"{med(launcher, 'bridge') / med(rows, 'bridge'):.2f}x")
        print(f"  scrolling, longest frame / bare plain rows: {med(launcher, 'scroll') / med(rows, 'scroll'):.2f}x")


try:
    main()
finally:
    for process in started:
        stop(process)
    subprocess.run(["rm", "-rf", work])
