#!/usr/bin/env bash
# Builds the .deb, validates the desktop entry, the AppStream metadata and the package itself,
# unpacks it into a temporary root and runs the unpacked launcher headless against the demo
# service on 127.0.0.1.
# usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" --target package >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls -t "$build"/brackenfield-launcher_*_*.deb | head -1)
echo "package: $deb"

# The dependencies come from the libraries the executable links.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libsimdjson libsodium23; do
  case "$depends" in *"$library"*) ;; *) echo "Depends lacks $library: $depends"; exit 1 ;; esac
done
# Digests and base64 are libsodium's: the launcher links no TLS library of its own (libcurl
# brings one).
case "$depends" in *libssl*) echo "Depends names libssl: $depends"; exit 1 ;; esac

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/brackenfield-launcher usr/share/applications/gg.brackenfield.launcher.desktop \
  usr/share/icons/hicolor/scalable/apps/gg.brackenfield.launcher.svg usr/share/metainfo/gg.brackenfield.launcher.metainfo.xml \
  usr/share/man/man1/brackenfield-launcher.1.gz usr/share/doc/brackenfield-launcher/copyright; do
  [ -f "$work/root/$file" ] || { echo "missing from the package: /$file"; exit 1; }
done
grep -qx 'MimeType=x-scheme-handler/brackenfield;' "$work/root/usr/share/applications/gg.brackenfield.launcher.desktop"
# Every language of po/LINGUAS: its compiled texts, and the desktop entry and metadata speak it.
for language in $(cat "$here/../../po/LINGUAS"); do
  [ -f "$work/root/usr/share/locale/$language/LC_MESSAGES/brackenfield-launcher.mo" ] || { echo "missing from the package: the $language texts"; exit 1; }
  grep -q "^Comment\[$language\]=" "$work/root/usr/share/applications/gg.brackenfield.launcher.desktop" || { echo "the desktop entry lacks $language"; exit 1; }
  grep -q "<summary xml:lang=\"$language\">" "$work/root/usr/share/metainfo/gg.brackenfield.launcher.metainfo.xml" || { echo "the metadata lacks $language"; exit 1; }
done

desktop-file-validate "$work/root/usr/share/applications/gg.brackenfield.launcher.desktop"
appstreamcli validate --no-net --explain "$work/root/usr/share/metainfo/gg.brackenfield.launcher.metainfo.xml"
# Every accepted tag is named, with its reason, in the suppressions file.
lintian --fail-on error,warning --suppress-tags-from-file "$here/lintian-suppressions" "$deb" 2>&1 | grep -v "root privileges" || true
lintian --fail-on error,warning --suppress-tags-from-file "$here/lintian-suppressions" "$deb" >/dev/null 2>&1

# The unpacked launcher answers commands headless, with the page it carries inside.
"$build/bkf_demo_service" --port-file "$work/demo.port" >/dev/null 2>&1 &
demo_pid=$!
for _ in $(seq 1 300); do [ -s "$work/demo.port" ] && break; sleep 0.1; done
export BKF_API_BASE_URL="http://127.0.0.1:$(cat "$work/demo.port")"
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
launcher=$work/root/usr/bin/brackenfield-launcher
env -u DBUS_SESSION_BUS_ADDRESS "$launcher" --invoke is_debug_mode | grep -qx false
env -u DBUS_SESSION_BUS_ADDRESS "$launcher" --invoke list_servers '{"query":{"perPage":10}}' | grep -q '"servers":\[{"id"'
# And opens its window with the page it carries (under Xvfb when there is no display).
if [ -z "${DISPLAY:-}" ]; then
  exec_window=(xvfb-run -a -s "-screen 0 1400x900x24")
else
  exec_window=()
fi
"${exec_window[@]}" env -u DBUS_SESSION_BUS_ADDRESS timeout -s TERM 10 "$launcher" >"$work/window.log" 2>&1 || status=$?
# The window ran until it was asked to end (timeout's TERM): 124.
[ "${status:-0}" = 124 ] || { echo "the unpacked window ended with ${status:-0}"; cat "$work/window.log"; exit 1; }
echo "package: checked"
