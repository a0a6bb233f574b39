#!/usr/bin/env bash
# Starts the real launcher in a real window under Xvfb against the demo service, and proves
# from the service's side that the page loaded and asked for servers through the bridge.
# Leaves a screenshot in the artefact folder; the launcher must then close cleanly, leaving
# where its window was; a second start opens the window where the view file says.
#
# usage: window_smoke.sh BUILD_DIR ARTIFACT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
artifacts=$2
mkdir -p "$artifacts"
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
port=$(cat "$work/port")

cat >"$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -u
export BKF_API_BASE_URL=http://127.0.0.1:$port
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -p "\$XDG_RUNTIME_DIR"
"$build/brackenfield-launcher" >"$work/launcher.log" 2>&1 &
pid=\$!
for _ in \$(seq 1 600); do
  grep -q "GET /v2/servers?" "$work/requests.log" 2>/dev/null && break
  kill -0 \$pid 2>/dev/null || break
  sleep 0.1
done
# Give the page a moment to draw the answer before the picture is taken.
sleep 2
import -window root "$artifacts/window-smoke.png" || true
kill -TERM \$pid
wait \$pid
echo "launcher exit \$?" >"$work/exit"
cp "$work/state/gg.brackenfield.launcher/view.json" "$work/first-view.json" 2>/dev/null

# The second start: the window where the view file says, its size and position read back from X.
printf '%s' '{"format":1,"view":null,"window":{"x":40,"y":50,"width":1200,"height":700,"positioned":true,"maximized":false}}' \
  >"$work/state/gg.brackenfield.launcher/view.json"
"$build/brackenfield-launcher" >"$work/launcher2.log" 2>&1 &
pid=\$!
for _ in \$(seq 1 600); do
  xwininfo -root -tree 2>/dev/null | grep '"Brackenfield launcher"' >"$work/placed" && [ -s "$work/placed" ] && break
  sleep 0.1
done
sleep 1
xwininfo -root -tree | grep '"Brackenfield launcher"' >"$work/placed"
kill -TERM \$pid
wait \$pid
cp "$work/state/gg.brackenfield.launcher/view.json" "$work/second-view.json" 2>/dev/null
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1600x1000x24" "$work/inner.sh"

status=0
if ! grep -q "GET /v2/servers?page=1&perPage=100&sort=players" "$work/requests.log"; then
  echo "FAIL: the page never asked for servers"; status=1
fi
if ! grep -q "launcher exit 0" "$work/exit"; then
  echo "FAIL: the launcher did not close cleanly: $(cat "$work/exit" 2>/dev/null)"; cat "$work/launcher.log"; status=1
fi
[ -s "$artifacts/window-smoke.png" ] || { echo "FAIL: no screenshot"; status=1; }
if ! grep -q '"width":1400,"height":880,"positioned":true,"maximized":false' "$work/first-view.json" 2>/dev/null; then
  echo "FAIL: the closing window left no placement: $(cat "$work/first-view.json" 2>/dev/null)"; status=1
fi
if ! grep -q '1200x700+40+50' "$work/placed"; then
  echo "FAIL: the window did not open where it was left: $(cat "$work/placed")"; cat "$work/launcher2.log"; status=1
fi
if ! grep -q '"window":{"x":40,"y":50,"width":1200,"height":700' "$work/second-view.json" 2>/dev/null; then
  echo "FAIL: the second close did not keep the placement: $(cat "$work/second-view.json" 2>/dev/null)"; status=1
fi
[ $status -eq 0 ] && echo "window smoke test passed"
exit $status
