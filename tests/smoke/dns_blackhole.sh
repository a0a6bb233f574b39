#!/usr/bin/env bash
# The tests that need a resolver that never answers: run in a mount namespace of their own whose
# resolv.conf names a server on 127.0.0.153 that takes every question and answers none, with
# long resolver time-outs. Nothing leaves the machine. Needs root (the namespace, port 53);
# skipped otherwise.
# usage: dns_blackhole.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "dns_blackhole: needs root and mount namespaces; skipped"
  exit 77
fi
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server that never answers, on UDP and TCP.
python3 - "$work/ready" <<'PY' &
import socket, sys
udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.153", 53))
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind(("127.0.0.153", 53))
tcp.listen(64)
open(sys.argv[1], "w").close()
held = []
import select
while True:
    readable, _, _ = select.select([udp, tcp], [], [])
    for s in readable:
        if s is udp:
            udp.recvfrom(4096)
        else:
            held.append(tcp.accept()[0])
PY
server_pid=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done

printf 'nameserver 127.0.0.153\noptions timeout:30 attempts:3\n' > "$work/resolv.conf"
printf 'hosts: files dns\n' > "$work/nsswitch.conf"
unshare -m --propagation private sh -c "
  mount --bind '$work/resolv.conf' /etc/resolv.conf &&
  mount --bind '$work/nsswitch.conf' /etc/nsswitch.conf &&
  BKF_TEST_DNS_BLACKHOLE=1 '$build/bkf_tests' --gtest_brief=1 --gtest_filter='*HangingLookup*HoldsNo*'"
