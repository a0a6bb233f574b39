#!/usr/bin/env python3
"""The launcher's window against the engine's floor, measured in one run.

Runs the real launcher (against the demo service, 500 servers a page) and a bare WebKitGTK
program (bench/BareWebView.cpp) in interleaved rounds, in random order within each round, under
the caller's X server. Both print marks with the monotonic clock ("bkf-mark <ms> <what>"), so no
WebDriver is involved:
  rows    first rows drawn (two animation frames after they are in the document), from process start
  bridge  median round trip of the 500-server list through the script-message hop, parsed in the page
  scroll  longest frame while the rows scroll end to end, 120 px a frame, and the 95th
          percentile of those frames (steadier from run to run than the longest one)
  settled 1.5 s after the first rows: the proportional set size of the process and all its
          descendants is read (the page loaded, nothing else asked of it), and the tree's own
          memory: every resident page the tree maps, counted once, whoever else maps it
          (needs the page frame numbers of /proc/PID/pagemap, so root; else not reported).
          Plain PSS moves when other programs on the machine map the same libraries; this does not.
  done    after the bridge and scrolling runs: the set size is read again

Each figure is reported as the median and the lower quartile (p25) of its rounds, and each ratio
with the rounds' values of both sides behind it. "Equal settings": with compositing off, the bare
program is given the variables the launcher sets for itself without compositing (no GL in GDK,
no DMA-BUF renderer), so that it does not load a GL driver the launcher leaves out; "as shipped"
compares the launcher with its own defaults to the bare program at the engine's defaults.

usage: window.py BUILD_DIR [ROUNDS [VARIANT ...]]
  VARIANT  runs only the variants whose names contain one of these texts (for bisecting one figure)
"""
import json
import os
import random
import selectors
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from proctree import bench_home, pss_mib, session_bus, start_demo, stop, tree_pages_mib

build = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
only = sys.argv[3:]
work = tempfile.mkdtemp(prefix="bkf-window-bench-")
started = []


def run(command, env):
    t0 = time.monotonic() * 1000
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    started.append(process)
    marks, buffer, settled_pss, settled_own = {}, b"", None, None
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
                        settled_own = tree_pages_mib(process.pid)
        if "done" not in marks:
            raise RuntimeError(f"{command[0]} gave no marks: {sorted(marks)}")
        return {
            "rows": marks["rows"][0],
            "bridge": float(marks["bridge"][1][0]) if "bridge" in marks else None,
            "bytes": int(marks["bridge"][1][1]) if "bridge" in marks else None,
            "scroll": float(marks["scroll"][1][0]) if "scroll" in marks else None,
            "scroll p95": float(marks["scroll"][1][1]) if "scroll" in marks else None,
            "pss": settled_pss,
            "own": settled_own,
            "pss after": pss_mib(process.pid),
        }
    finally:
        stop(process)


def main():
    origin = start_demo(build, work, started)
    hop = os.path.join(work, "hop.json")
    with urllib.request.urlopen(origin + "/v2/servers?page=1&perPage=500&sort=players") as answer, open(hop, "wb") as out:
        out.write(answer.read())

    base = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=session_bus(started))

    def launcher_env(name, compositing):
        env = bench_home(build, base, origin, os.path.join(work, name), "start")
        if compositing:
            env["BKF_COMPOSITING"] = compositing
        return env

    def cold(env):
        # No page kept from an earlier run. The rest of the cache folder stays: it holds the GL
        # driver's compiled shaders, which the bare program keeps too (removing them made every
        # cold start with compositing on 1.5 s slower, a cost no player pays twice).
        subprocess.run(["rm", "-f", f"{env['XDG_CACHE_HOME']}/gg.brackenfield.launcher/last-page"], check=True)
        return env

    # Without compositing the launcher keeps GL out of GDK and WebKit's DMA-BUF renderer off; the
    # bare program is given the same, so neither loads a GL driver the other leaves out.
    no_gl = dict(base, GDK_GL="disable", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    variants = {}
    # Accelerated compositing on and off for both programs, and each as it ships: the launcher
    # with its own choice (off without a GPU to render with), the bare program at the engine's.
    for policy in ["always", "never"]:
        suffix = f" (compositing {'on' if policy == 'always' else 'off'})"
        flags = ["--compositing", policy]
        bare_env = base if policy == "always" else no_gl
        cold_env, warm_env = launcher_env(f"cold-{policy}", policy), launcher_env(f"warm-{policy}", policy)
        variants["bare trivial" + suffix] = lambda f=flags, e=bare_env: run([f"{build}/bkf_bare_webview", "trivial", *f], e)
        variants["bare rows" + suffix] = lambda f=flags, e=bare_env: run([f"{build}/bkf_bare_webview", "rows", "--hop", hop, *f], e)
        variants["launcher" + suffix] = lambda e=cold_env: run([f"{build}/brackenfield-launcher"], cold(e))
        variants["launcher, last page kept" + suffix] = lambda e=warm_env: run([f"{build}/brackenfield-launcher"], e)
    suffix = " (as shipped)"
    shipped_cold, shipped_warm = launcher_env("shipped-cold", ""), launcher_env("shipped-warm", "")
    variants["bare trivial" + suffix] = lambda: run([f"{build}/bkf_bare_webview", "trivial"], base)
    variants["bare rows" + suffix] = lambda: run([f"{build}/bkf_bare_webview", "rows", "--hop", hop], base)
    variants["launcher" + suffix] = lambda e=shipped_cold: run([f"{build}/brackenfield-launcher"], cold(e))
    variants["launcher, last page kept" + suffix] = lambda e=shipped_warm: run([f"{build}/brackenfield-launcher"], e)

    if only:
        variants = {name: v for name, v in variants.items() if any(text in name for text in only)}
    # A first unmeasured round warms the file cache and each launcher's kept page.
    for name in variants:
        variants[name]()
    results = {name: [] for name in variants}
    for r in range(rounds):
        order = list(variants)
        random.shuffle(order)
        for name in order:
            results[name].append(variants[name]())
        print(f"round {r + 1}/{rounds} done", file=sys.stderr)

    def values(name, key):
        return [x[key] for x in results[name] if x[key] is not None]

    def med(name, key):
        v = values(name, key)
        return statistics.median(v) if v else None

    def p25(name, key):
        v = sorted(values(name, key))
        return statistics.quantiles(v, n=4, method="inclusive")[0] if len(v) > 1 else (v[0] if v else None)

    columns = (("rows", "rows ms", 8), ("pss", "PSS MiB", 8), ("own", "own MiB", 8), ("pss after", "PSS after", 10),
               ("bridge", "bridge ms", 10), ("scroll", "scroll ms", 10), ("scroll p95", "frame p95", 10))
    print(f"{rounds} rounds; medians (p25 of the first rows in brackets)")
    print(f"{'variant':48} " + " ".join(f"{title:>{w}}" for _, title, w in columns) + "   rows p25")
    for name in variants:
        cells = [med(name, key) for key, _, _ in columns]
        print(f"{name:48} " + " ".join(f"{c:>{w}.1f}" if c is not None else f"{'-':>{w}}" for c, (_, _, w) in zip(cells, columns))
              + f"   {p25(name, 'rows'):8.1f}")

    def ratio(title, mine, key, floor, floor_key=None):
        floor_key = floor_key or key
        if mine not in results or floor not in results or med(mine, key) is None or med(floor, floor_key) is None:
            return
        rows_of = lambda name, k: " ".join(f"{v:.0f}" if v >= 100 else f"{v:.1f}" for v in values(name, k))
        print(f"  {title}: {med(mine, key) / med(floor, floor_key):.2f}x median, {p25(mine, key) / p25(floor, floor_key):.2f}x p25")
        print(f"      {mine}: {rows_of(mine, key)}")
        print(f"      {floor}: {rows_of(floor, floor_key)}")

    for suffix in [" (compositing off)", " (compositing on)", " (as shipped)"]:
        launcher, warm = "launcher" + suffix, "launcher, last page kept" + suffix
        trivial, rows = "bare trivial" + suffix, "bare rows" + suffix
        print(f"ratios{suffix}:")
        ratio("start, first rows / bare trivial page drawn", launcher, "rows", trivial)
        ratio("start with the last page kept / bare trivial page drawn", warm, "rows", trivial)
        ratio("memory, PSS with 500 rows loaded / bare trivial page", launcher, "pss", trivial)
        ratio("memory, PSS / bare 500 rows", launcher, "pss", rows)
        ratio("memory, the tree's own pages / bare trivial page", launcher, "own", trivial)
        ratio("memory after the bridge and scrolling runs / bare rows after the same", launcher, "pss after", rows)
        ratio("bridge, list of 500 / bare hop of the same body", launcher, "bridge", rows)
        ratio("scrolling, longest frame / bare plain rows", launcher, "scroll", rows)
        ratio("scrolling, 95th percentile frame / bare plain rows", launcher, "scroll p95", rows)

try:
    main()
finally:
    for process in started:
        stop(process)
    subprocess.run(["rm", "-rf", work])
