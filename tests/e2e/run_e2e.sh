#!/usr/bin/env bash
# The end-to-end journeys: the real launcher under Xvfb, driven by WebKitWebDriver.
# usage: run_e2e.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/../../ui"
export BKF_BUILD_DIR="$build" BKF_ARTIFACTS="$build/test-artifacts"
# A private session bus, so a later start can hand a link to the window under test.
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" npx vitest run --config vitest.e2e.config.ts
