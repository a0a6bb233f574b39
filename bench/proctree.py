"""The benchmarks' processes, read from /proc: a program's tree, its memory, its CPU time and how
often its threads woke, and a way to stop it all; and the demo service, bus and folders they run with."""
import json
import os
import signal
import struct
import subprocess
import time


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


def tree_pages_mib(root):
    frames = set()
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/smaps") as smaps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                span = None
                for line in smaps:
                    head = line.split()
                    if "-" in head[0] and not head[0].endswith(":"):
                        start, end = (int(x, 16) for x in head[0].split("-"))
                        span = (start, end)
                    elif head[0] == "Rss:" and span and int(head[1]) > 0:
                        pagemap.seek(span[0] // 4096 * 8)
                        data = pagemap.read((span[1] - span[0]) // 4096 * 8)
                        for (entry,) in struct.iter_unpack("Q", data):
                            if entry >> 63:
                                frames.add(entry & ((1 << 55) - 1))
        except OSError:
            pass
    if frames == {0} or not frames:
        return None
    return len(frames) * 4096 / (1 << 20)



def cpu_ticks(root):
    """User and system CPU time of the whole tree, in clock ticks (1/100 s here)."""
    total = 0
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def wakeups(pid):
    """How often each thread of one process has been switched to (each time it woke), by thread."""
    counts = {}
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counts
    for tid in threads:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                counts[tid] = sum(int(line.split()[1]) for line in f
                                  if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")))
        except OSError:
            pass
    return counts


def woke_since(pid, before):
    """Wake-ups of one process's threads since `before` (from `wakeups`): threads started since
    count whole, and those that ended count what they had when last seen."""
    now = wakeups(pid)
    return sum(count - before.get(tid, 0) for tid, count in now.items())


def pss_by_program(root):
    """Proportional set size of each program in the tree, in MiB, by its name."""
    sizes = {}
    for pid in descendants(root):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                kib = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
            sizes[name] = sizes.get(name, 0) + kib / 1024
        except (OSError, StopIteration):
            pass
    return sizes


def start_demo(build, work, started):
    """The bundled demo service on a port of its own; its origin."""
    port_file = os.path.join(work, "port")
    demo = subprocess.Popen([f"{build}/bkf_demo_service", "--port-file", port_file], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    started.append(demo)
    for _ in range(100):
        if os.path.exists(port_file) and open(port_file).read().strip():
            break
        time.sleep(0.1)
    return f"http://127.0.0.1:{open(port_file).read().strip()}"


def session_bus(started):
    """A session bus of the run's own, as a desktop has: without one, GLib and WebKit would each
    start one through the X server, and the launcher would run without its single instance."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    started.append(bus)
    return bus.stdout.readline().strip()


def bench_home(build, base, origin, home, bench):
    """The environment of a launcher started for the benchmark `bench`, with folders of its own
    under `home` and the settings the benchmarks use (500 servers a page, no automatic refresh)."""
    env = dict(base, BKF_BENCH=bench, BKF_API_BASE_URL=origin, XDG_CONFIG_HOME=f"{home}/config",
               XDG_STATE_HOME=f"{home}/state", XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=f"{home}/run")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    settings = {"settings": {"perPage": 500, "autoRefresh": False, "refreshIntervalSecs": 15, "discordPresence": False}}
    subprocess.run([f"{build}/brackenfield-launcher", "--invoke", "update_settings", json.dumps(settings)], env=env,
                   stdout=subprocess.DEVNULL, check=True)
    return env
