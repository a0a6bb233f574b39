#!/usr/bin/env bash
# The demo service that the journeys lean on never wedges: with far more requests held than it
# has workers to spare, the request that lets them go is served, and every held one is answered.
# usage: demo_hold.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$build/bkf_demo_service" --port-file "$work/port" >/dev/null 2>&1 &
demo_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
origin="http://127.0.0.1:$(cat "$work/port")"
curl -sf "$origin/__demo/hold?on=1" >/dev/null
held=()
for i in $(seq 1 40); do
  curl -sf -o /dev/null -w '%{http_code}\n' --max-time 120 "$origin/v2/status" >"$work/held-$i" &
  held+=($!)
done
# Every one of them reached the service and waits there.
sleep 1
[ "$(curl -sf --max-time 20 "$origin/__demo/hold?on=0")" = "ok" ] || { echo "FAIL: the release was not served while 40 requests were held"; exit 1; }
wait "${held[@]}"
answered=$(cat "$work"/held-* | grep -c '^200$' || true)
[ "$answered" = 40 ] || { echo "FAIL: $answered of 40 held requests were answered"; exit 1; }
echo "demo hold test passed"
