#!/usr/bin/env python3
"""The Windows launcher's journey under Wine, against the demo service on 127.0.0.1.

Every command of the table through --invoke and --invoke-lines, the state file where Windows
keeps it (%APPDATA%\\gg.brackenfield.launcher), two processes changing favourites at once,
arguments in any script, "\\n" line ends, a missing and a corrupt state file, and repeated
runs without a crash. Links the launcher opens go to recording handlers registered in the
prefix, so nothing leaves the machine.

usage: journey.py LAUNCHER_EXE DEMO_SERVICE WORK_DIR   (WINEPREFIX and the rest set by the caller)
"""

import glob
import json
import os
import subprocess
import sys
import tempfile
import time

WINE = "/usr/lib/wine/wine64"
STEAM_APP_ID = "1874880"


class Journey:
    def __init__(self, exe, demo, work):
        self.exe = exe
        self.demo_path = demo
        self.work = work
        self.failures = []
        self.demo = None
        self.record = os.path.join(work, "opened.txt")

    # --- set-up -------------------------------------------------------------------------

    def start_demo(self):
        port_file = os.path.join(self.work, "demo.port")
        self.demo = subprocess.Popen([self.demo_path, "--port", "0", "--port-file", port_file, "--servers", "300"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            if time.monotonic() > deadline or self.demo.poll() is not None:
                raise RuntimeError("the demo service did not start")
            time.sleep(0.05)
        port = open(port_file).read().strip()
        os.environ["BKF_API_BASE_URL"] = f"http://127.0.0.1:{port}"

    def register_handlers(self):
        # Wine 8 reads scheme handlers from HKCR only. Each records what it was given.
        target = "Z:" + self.record.replace("/", "\\")
        for scheme in ("steam", "http", "https"):
            key = f"HKCR\\{scheme}"
            self.wine(["reg", "add", key, "/v", "URL Protocol", "/d", "", "/f"])
            self.wine(["reg", "add", key + "\\shell\\open\\command", "/ve", "/d", f'cmd.exe /c echo %1>> "{target}"', "/f"])

    def wine(self, args, **kwargs):
        return subprocess.run([WINE, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, **kwargs)

    def state_dir(self):
        found = glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c/users/*/AppData/Roaming"))
        return os.path.join(found[0], "gg.brackenfield.launcher") if found else None

    # --- checks -------------------------------------------------------------------------

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print(f"journey: FAILED: {what}", flush=True)

    def invoke(self, name, args=None, expect=0):
        argv = [self.exe, "--invoke", name] + ([json.dumps(args, ensure_ascii=False)] if args is not None else [])
        run = self.wine(argv)
        out = run.stdout
        self.check(run.returncode == expect, f"--invoke {name} exits {expect} (got {run.returncode}: {run.stderr[-300:]!r})")
        self.check(out.endswith(b"\n") and b"\r" not in out, f"--invoke {name} ends its line with \\n alone")
        try:
            return json.loads(out.decode("utf-8"))
        except ValueError:
            self.check(False, f"--invoke {name} prints JSON (got {out[:200]!r})")
            return None

    def invoke_lines(self, lines):
        text = "".join(json.dumps(line, ensure_ascii=False) + "\n" for line in lines).encode("utf-8")
        run = self.wine([self.exe, "--invoke-lines"], input=text)
        self.check(run.returncode == 0, f"--invoke-lines exits 0 (got {run.returncode})")
        self.check(b"\r" not in run.stdout, "--invoke-lines ends its lines with \\n alone")
        answers = [json.loads(line) for line in run.stdout.decode("utf-8").split("\n") if line]
        self.check(len(answers) == len(lines), f"--invoke-lines answers each of its {len(lines)} lines")
        return answers

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record, "rb") as f:
            return [line.strip().decode("utf-8", "replace") for line in f.read().split(b"\n") if line.strip()]

    def wait_recorded(self, count):
        deadline = time.monotonic() + 60
        while len(self.recorded()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.recorded()

    # --- the journey --------------------------------------------------------------------

    def every_command(self):
        page = self.invoke("list_servers", {"query": {"perPage": 5}})
        servers = (page or {}).get("servers", [])
        self.check(len(servers) == 5, "list_servers gives the page asked for")
        if not servers:
            return
        server = servers[0]
        sid, name = server["id"], server["name"]
        detail = self.invoke("get_server", {"id": sid})
        self.check(detail and detail.get("server", detail).get("id") == sid, "get_server answers for its server")
        self.check(isinstance(self.invoke("get_servers", {"ids": [sid, servers[1]["id"]]}), (list, dict)), "get_servers")
        self.check(self.invoke("get_server_history", {"id": sid, "range": "oneDay"}) is not None, "get_server_history")
        status = self.invoke("get_status")
        self.check(status and status.get("apiReachable") is True, "get_status reaches the service")
        for name_only in ("get_fleet_now", "list_ping_sites", "ping_regions", "get_local_state", "get_install_identity",
                          "is_debug_mode", "get_start_state", "get_language", "list_watches", "clear_history"):
            self.check(self.invoke(name_only) is not None or name_only == "clear_history", name_only)
        for with_id in ("ping_server", "get_mod_readiness"):
            self.check(self.invoke(with_id, {"id": sid}) is not None, with_id)
        self.invoke("get_server", {"id": "not an id"}, expect=1)
        self.invoke("no_such_command", {}, expect=2)

        # Hand-offs go through the shell to the handlers registered above.
        self.invoke("join_server", {"id": sid, "name": name})
        self.invoke("launch_game")
        self.invoke("open_server_page", {"id": sid})
        self.invoke("open_discord_invite", {"code": "brackenfield"})
        opened = self.wait_recorded(4)
        self.check(any(u.startswith(f"steam://run/{STEAM_APP_ID}//") for u in opened), f"the join reaches Steam's handler ({opened})")
        self.check(f"steam://run/{STEAM_APP_ID}" in opened, "launch_game reaches Steam's handler")
        self.check(any(u.startswith("https://") and sid in u for u in opened), "the server's page reaches the browser's handler")
        self.check(any("brackenfield" in u and u.startswith("https://") and sid not in u for u in opened), "the invite opens")
        history = self.invoke("get_local_state")["history"]
        self.check(len(history) == 1 and history[0]["serverId"] == sid, "the join is in the history")

        favourite = self.invoke("toggle_favorite", {"id": sid})
        self.check(favourite is True, "toggle_favorite stars the server")
        settings = {"perPage": 50, "autoRefresh": False, "refreshIntervalSecs": 120, "discordPresence": False}
        self.check(self.invoke("update_settings", {"settings": settings}) is not None, "update_settings")
        self.check(self.invoke("set_language", {"language": "de"}) == {"choice": "de", "desktop": "en"}, "set_language")
        watches = self.invoke("watch_server", {"id": sid, "name": name, "minutes": 30})
        self.check(watches and len(watches["watches"]) == 1, "watch_server keeps the watch")
        self.check(self.invoke("cancel_watch", {"id": sid}) == {"watches": []}, "cancel_watch ends it")

        # Where Windows keeps it, in the format every system shares.
        path = os.path.join(self.state_dir() or "", "launcher-state.json")
        self.check(os.path.isfile(path), f"the state file is in %APPDATA% ({path})")
        if os.path.isfile(path):
            on_disk = json.load(open(path, encoding="utf-8"))
            self.check(sid in on_disk.get("favorites", []) and on_disk["settings"]["perPage"] == 50, "the state file holds the changes")

        # The same through --invoke-lines, in one process.
        lines = [{"command": "get_status"}, {"command": "list_servers", "args": {"query": {"perPage": 3}}},
                 {"command": "toggle_favorite", "args": {"id": sid}}, {"command": "get_local_state"},
                 {"command": "get_server", "args": {"id": "nope"}}, {"command": "missing"}]
        answers = self.invoke_lines(lines)
        if len(answers) == len(lines):
            self.check("ok" in answers[0] and len(answers[1]["ok"]["servers"]) == 3, "--invoke-lines answers commands")
            self.check(answers[2] == {"ok": False} and sid not in answers[3]["ok"]["favorites"], "--invoke-lines shares the state")
            self.check("error" in answers[4] and "rejected" in answers[5], "--invoke-lines reports errors and rejections")

    def non_ascii_arguments(self):
        search = "Zürich Мод 日本 🎮"
        view = {"query": {"search": search, "sort": "players", "page": 1, "perPage": 100}, "columnSort": None, "view": "browse"}
        self.invoke("remember_view", {"view": view})
        start = self.invoke("get_start_state")
        self.check(start and start["view"] and start["view"]["query"]["search"] == search,
                   "a search in any script survives --invoke as it was typed")

    def two_processes_at_once(self):
        def lines_for(base):
            return "".join(json.dumps({"command": "toggle_favorite", "args": {"id": f"bm_{base + i}"}}) + "\n"
                           for i in range(40)).encode()
        first = subprocess.Popen([WINE, self.exe, "--invoke-lines"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        second = subprocess.Popen([WINE, self.exe, "--invoke-lines"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        out_first, _ = first.communicate(lines_for(1000), timeout=180)
        out_second, _ = second.communicate(lines_for(2000), timeout=180)
        answers = [json.loads(line) for line in (out_first + out_second).decode().split("\n") if line]
        self.check(len(answers) == 80 and all(a == {"ok": True} for a in answers), "both processes' toggles were saved")
        favourites = set(self.invoke("get_local_state")["favorites"])
        missing = [i for i in list(range(1000, 1040)) + list(range(2000, 2040)) if f"bm_{i}" not in favourites]
        self.check(not missing, f"no favourite of either process is lost ({len(missing)} missing)")

    def missing_and_corrupt_state(self):
        folder = self.state_dir()
        path = os.path.join(folder, "launcher-state.json")
        os.remove(path)
        state = self.invoke("get_local_state")
        self.check(state and state["favorites"] == [] and state["settings"]["perPage"] == 100, "a missing file reads as defaults")
        with open(path, "wb") as f:
            f.write(b'{"favorites": [1, 2')
        state = self.invoke("get_local_state")
        self.check(state and state["favorites"] == [], "a corrupt file reads as defaults")
        self.invoke("toggle_favorite", {"id": "bm_7"})
        self.check(os.path.exists(os.path.join(folder, "launcher-state.corrupt")), "a corrupt file is moved aside")
        self.check(json.load(open(path))["favorites"] == ["bm_7"], "the next save writes a whole new file")

    def repeated_runs(self):
        crashed = 0
        for i in range(30):
            run = self.wine([self.exe, "--invoke", "list_servers" if i % 2 else "get_status",
                             json.dumps({"query": {"perPage": 20}}) if i % 2 else "{}"])
            crashed += run.returncode != 0
        self.check(crashed == 0, f"30 runs end cleanly ({crashed} did not)")

    def no_window(self):
        run = self.wine([self.exe])
        self.check(run.returncode == 69 and b"--invoke" in run.stderr, "without a window the launcher says so and where the commands are")

    def run(self):
        started = time.monotonic()
        self.start_demo()
        try:
            self.register_handlers()
            for step in (self.every_command, self.non_ascii_arguments, self.two_processes_at_once,
                         self.missing_and_corrupt_state, self.repeated_runs, self.no_window):
                step_started = time.monotonic()
                step()
                print(f"journey: {step.__name__} ({time.monotonic() - step_started:.1f} s)", flush=True)
        finally:
            self.demo.terminate()
            self.demo.wait(timeout=30)
        print(f"journey: {'failed' if self.failures else 'passed'} in {time.monotonic() - started:.1f} s")
        return 1 if self.failures else 0


if __name__ == "__main__":
    sys.exit(Journey(*sys.argv[1:4]).run())
