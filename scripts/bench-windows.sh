#!/usr/bin/env bash
# Latency and throughput of the Windows build under Wine: q7700.dll beside raw
# Winsock, both against the Linux simulator on 127.0.0.2, in a private network
# namespace when one can be made. Prints one table.
#   scripts/bench-windows.sh [EXCHANGES]    (default 2000 a row, at most 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--inside" ]; then
  scripts/deps.sh --windows
  export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  cmake --preset default >/dev/null
  cmake --build --preset default --target q7700-sim -j "$(nproc)"
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target q7700-winsock-bench -j "$(nproc)"
  if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n -- scripts/netns-run.sh "$0" --inside "$@"
  fi
  echo "== no private network namespace: loopback only" >&2
  exec "$0" --inside "$@"
fi
shift
log=$(mktemp)
build/default/bin/q7700-sim --no-console >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 1 100); do grep -q '^serving MM' "$log" && break; sleep 0.05; done
grep -q '^serving MM' "$log" || { echo "the simulator did not start:" >&2; cat "$log" >&2; exit 1; }
wine=wine; [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
"$wine" build/windows/bin/q7700-winsock-bench.exe 127.0.0.2 "${1:-2000}"
