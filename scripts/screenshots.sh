#!/usr/bin/env bash
# Makes the README's pictures of Test 7700 from the current build, on the
# offscreen platform, into docs/screenshots/ (and removes pictures it no
# longer makes there):
#   test7700-default-rack.png   the main window with every panel of the default
#                               rack, as scripts/run.sh's headless run takes it
#   test7700-panel-MODEL.png    the 7741, 7746, 7762 and 7768 panels alone
#   test7700-chart.png          a strip chart: a thermocouple warming up, a load cell loaded
#   test7700-find-mms.png       File > Find MMs after sweeping the rack's /24
# The default rack is served on 127.0.0.2; as root the script runs inside a
# private network namespace of its own (loopback only), so a simulator the
# user runs there is not disturbed. Without one, 127.0.0.2 must be free.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${Q7700_SHOTS_NETNS:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n -- env Q7700_SHOTS_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
case "${1:-}" in
  -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
  "") ;;
  *) echo "screenshots.sh: takes no arguments" >&2; exit 2 ;;
esac

bin=build/default/bin
cmake --build --preset default --target test7700 q7700-sim q7700-readme-pictures >/dev/null
rack=sim/racks/default.toml
shots=docs/screenshots
new=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$new"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=offscreen
# The toolkit wants a private runtime folder; without a desktop session there is none.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$PWD/build/default/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
fi

# The main window: the application's own headless run against the simulator program.
"$bin/q7700-sim" --rack "$rack" --no-console >"$new/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do
  grep -q "serving MM 127.0.0.2" "$new/sim.log" && break
  sleep 0.1
done
grep -q "serving MM 127.0.0.2" "$new/sim.log" || { cat "$new/sim.log" >&2; echo "screenshots.sh: the simulator did not start" >&2; exit 1; }
"$bin/test7700" --first-address 127.0.0.2 --screenshot "$new/test7700-default-rack.png" >/dev/null
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=

# The panels alone, the chart and Find MMs, against the rack served in process.
"$bin/q7700-readme-pictures" "$rack" "$new" >/dev/null

mkdir -p "$shots"
rm -f "$shots"/*.png
cp "$new"/*.png "$shots"/
ls -1 "$shots"/*.png
