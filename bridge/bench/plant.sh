#!/usr/bin/env bash
# The plant-scale table: one bridge with 16 and with 128 simulated MMs of 16
# modules at a 100 ms scan, then eight bridges of 32 MMs each, every one in a
# network namespace of its own, publishing to one broker. Everything runs in
# a network namespace this script makes (root needed), so no datagram leaves
# it. The simulated signals are noisy, so with no dead band nearly every
# analog channel changes at every scan; the rows with a dead band of 0.05
# show a plant whose noise the dead band keeps off the broker.
# Arguments: --seconds N (each run; default 10).
set -euo pipefail
cd "$(dirname "$0")/../.."
if [[ "${Q77_PLANT_NAMESPACE:-}" != 1 ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target q77-bridge-bench q77-bridge -j 4
  exec unshare -n -- env Q77_PLANT_NAMESPACE=1 "$0" "$@"
fi
ip link set lo up
seconds=10
[[ "${1:-}" == --seconds ]] && seconds="$2"
bench=build/default/bin/q77-bridge-bench
rows=()
for args in "--mms 16" "--mms 128" "--mms 128 --qos 0" "--mms 128 --deadband 0.05" "--bridges 8 --mms 32" "--bridges 8 --mms 32 --qos 0" \
            "--bridges 8 --mms 32 --deadband 0.05"; do
  out=$($bench $args --seconds "$seconds" || true)
  echo "$out" | grep -v '^ROW'
  rows+=("$(echo "$out" | sed -n 's/^ROW //p')")
done
echo
echo "| bridges x MMs | MMs | QoS, dead band | messages/s | bridge CPU µs per module read | bridge CPU % (all) | bridge CPU % (busiest) | broker CPU % | p50 ms | p99 ms | max ms | bridge MiB (all) | broker MiB |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for r in "${rows[@]}"; do echo "$r"; done
