#!/usr/bin/env bash
# The main job: builds everything, starts the simulator with the default rack
# (MM 7705 on 127.0.0.2) in the background and Test 7700 against it, with the
# "Open MM" dialog suggesting 127.0.0.2 (press Enter). Closing the application
# stops the simulator.
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the application runs on
# the offscreen platform: it accepts the address, scans a few times, shows
# every IOM panel, saves a PNG of its main window, prints the path and exits.
# Arguments are passed to test7700.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
sim_log=build/default/q7700-sim.log
"$bin/q7700-sim" --rack sim/racks/default.toml --no-console >"$sim_log" 2>&1 &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
trap stop_sim EXIT

# Wait (at most 5 s) until the simulator serves its MM.
served=0
for _ in $(seq 50); do
  if grep -q "serving MM 127.0.0.2" "$sim_log"; then served=1; break; fi
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$served" -ne 1 ]; then
  echo "run.sh: the simulator did not start serving 127.0.0.2; its log:" >&2
  cat "$sim_log" >&2
  exit 1
fi
echo "== simulator (pid $sim_pid) serves MM 127.0.0.2; its log: $sim_log"

app=("$bin/test7700" --first-address 127.0.0.2)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "== no display: Test 7700 runs headless and saves a screenshot"
  # The toolkit wants a private runtime folder; without a desktop session there is none.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$PWD/build/default/runtime"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
  fi
  QT_QPA_PLATFORM=offscreen "${app[@]}" --screenshot build/default/test7700.png "$@"
else
  "${app[@]}" "$@"
fi
