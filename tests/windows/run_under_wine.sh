#!/usr/bin/env bash
# The Windows launcher's tests and its journey, under Debian's Wine: one prefix made for this
# run (with a private home, so nothing of the machine's user is touched), its server kept up
# for the run, no display, and Wine's debugger off so that a crash fails instead of exiting 0.
# usage: run_under_wine.sh WINDOWS_BUILD_DIR NATIVE_BUILD_DIR
set -euo pipefail
windows_build=$(cd "$1" && pwd)
native_build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$windows_build/bkf_tests.exe" ] || [ ! -x "$windows_build/brackenfield-launcher.exe" ]; then
  echo "run_under_wine: no Windows build in $windows_build; scripts/build-windows makes it" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bkf-wine-XXXXXX")
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
# No debugger (a crash must fail the run), and no Mono or Gecko installers at the first start.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY BKF_API_BASE_URL BKF_DEBUG BKF_ADDONS_DIR
mkdir -p "$HOME"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

started=$(date +%s)
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
# Kept up between the processes of the run: a command then starts in a fifth of the time.
"$wineserver" -p
echo "run_under_wine: prefix ready in $(( $(date +%s) - started )) s"

(cd "$work" && "$wine" "$windows_build/bkf_tests.exe" --gtest_brief=1)
python3 "$here/journey.py" "$windows_build/brackenfield-launcher.exe" "$native_build/bkf_demo_service" "$work"
