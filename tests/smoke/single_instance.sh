#!/usr/bin/env bash
# One launcher per session, one writer of the state file. On a private session bus and under
# Xvfb: a window runs; a second start only raises it; --invoke calls are answered by the window
# (they do not see their own environment); meanwhile launchers without a bus write the same
# state file directly. Every favourite reported as saved must be in the file at the end.
#
# usage: single_instance.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bkf_demo_service" --port-file "$work/port" --log "$work/requests.log" >"$work/demo.out" 2>&1 &
demo_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done

cat >"$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -u
export BKF_API_BASE_URL=http://127.0.0.1:$(cat "$work/port")
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "\$XDG_RUNTIME_DIR"
launcher=$build/brackenfield-launcher
"\$launcher" >"$work/window.log" 2>&1 &
window=\$!
stop() { kill -TERM \$window 2>/dev/null; wait \$window 2>/dev/null; }
trap stop EXIT
gdbus wait --session --timeout 60 gg.brackenfield.launcher || { echo "FAIL: the window never took its name on the bus"; exit 1; }

# A second start hands over and ends at once.
timeout 30 "\$launcher" >"$work/second.log" 2>&1 || { echo "FAIL: a second start did not end"; exit 1; }

# Answered by the window: the caller's own BKF_DEBUG does not reach it.
[ "\$(BKF_DEBUG=1 timeout 60 "\$launcher" --invoke is_debug_mode)" = "false" ] || { echo "FAIL: --invoke was not answered by the window"; exit 1; }
printf '%s\n' '{"command":"is_debug_mode"}' 'garbage' '{"command":"toggle_favorite","args":{"id":"bm_900"}}' \
  | BKF_DEBUG=1 timeout 60 "\$launcher" --invoke-lines >"$work/lines.out"
[ "\$(head -1 "$work/lines.out")" = '{"ok":false}' ] || { echo "FAIL: --invoke-lines was not answered by the window: \$(cat "$work/lines.out")"; exit 1; }
grep -q '^{"rejected":' "$work/lines.out" && [ "\$(tail -1 "$work/lines.out")" = '{"ok":true}' ] || { echo "FAIL: --invoke-lines answers: \$(cat "$work/lines.out")"; exit 1; }
# A line of megabytes without a line feed is refused by the window without being held; the next
# line is answered.
{ head -c 3000000 /dev/zero | tr '\\0' x; printf '\\n%s\\n' '{"command":"is_debug_mode"}'; } \\
  | timeout 60 "\$launcher" --invoke-lines >"$work/flood.out"
[ "\$(cat "$work/flood.out")" = "\$(printf '%s\\n%s' '{"rejected":"a line is longer than 1 MiB"}' '{"ok":false}')" ] || { echo "FAIL: a flooded line was answered: \$(head -c 300 "$work/flood.out")"; exit 1; }

# Saves from every side at once: four streams through the window, three launchers with no bus.
streams=()
for stream in 1 2 3 4; do
  ( for i in \$(seq 1 25); do
      id=bm_\${stream}0\$i
      printf '%s %s\n' "\$id" "\$(timeout 60 "\$launcher" --invoke toggle_favorite "{\"id\":\"\$id\"}")"
    done >"$work/bus-\$stream.out" ) &
  streams+=(\$!)
done
for lone in 1 2 3; do
  ( for i in \$(seq 1 25); do
      id=bm_\${lone}9\$i
      printf '%s %s\n' "\$id" "\$(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=$work/lone timeout 60 "\$launcher" --invoke toggle_favorite "{\"id\":\"\$id\"}")"
    done >"$work/lone-\$lone.out" ) &
  streams+=(\$!)
done
wait "\${streams[@]}"

# Closing with a caller still waiting (its request held by the service): the caller hears one
# plain message and status 1, nothing of the bus underneath.
origin=http://127.0.0.1:$(cat "$work/port")
curl -sf "\$origin/__demo/hold?on=1" >/dev/null
( timeout 60 "\$launcher" --invoke list_servers '{"query":{"search":"held-at-close"}}' >"$work/held.out" 2>"$work/held.err"; echo \$? >"$work/held.status" ) &
caller=\$!
for _ in \$(seq 1 200); do grep -q "held-at-close" "$work/requests.log" 2>/dev/null && break; sleep 0.05; done
stop
trap - EXIT
wait \$caller
curl -sf "\$origin/__demo/hold?on=0" >/dev/null
[ "\$(cat "$work/held.status")" = 1 ] && [ "\$(cat "$work/held.err")" = "the launcher closed before answering" ] \
  || { echo "FAIL: a caller at close heard: \$(cat "$work/held.err") (status \$(cat "$work/held.status"))"; exit 1; }
INNER
chmod +x "$work/inner.sh"
mkdir -p "$work/lone"
dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" "$work/inner.sh"

python3 - "$work" <<'CHECK'
import json, sys, glob, os
work = sys.argv[1]
saved = []
for name in glob.glob(os.path.join(work, "bus-*.out")) + glob.glob(os.path.join(work, "lone-*.out")):
    for line in open(name):
        ident, answer = line.split(" ", 1)
        if answer.strip() != "true":
            sys.exit(f"FAIL: {ident} answered {answer.strip()!r} in {os.path.basename(name)}")
        saved.append(ident)
if len(saved) != 175:
    sys.exit(f"FAIL: {len(saved)} of 175 toggles answered")
state = json.load(open(os.path.join(work, "config", "gg.brackenfield.launcher", "launcher-state.json")))
missing = sorted(set(saved + ["bm_900"]) - set(state["favorites"]))
if missing:
    sys.exit(f"FAIL: saved favourites lost: {missing}")
print("single instance test passed")
CHECK
