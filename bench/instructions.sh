#!/usr/bin/env bash
# Counts the user-space instructions of one no-op exchange with callgrind,
# all threads of the client together: runs N and 3N exchanges, through the
# library and as a raw UDP ping-pong, against a q7700-sim process on a
# loopback address, and prints the difference per exchange as
#   library L raw R
# Usage: bench/instructions.sh [BUILD_DIR] [N]   (defaults: build/default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
n=${2:-200}
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is not installed" >&2; exit 1; }

# An address of 127.0.0.0/8 of this run's own, so parallel runs do not meet.
address="127.$(( ($$ >> 8) % 250 + 1 )).$(( $$ % 250 + 1 )).250"
work=$(mktemp -d)
cat >"$work/rack.toml" <<EOF
seed = 1

[[mm]]
address = "$address"
reset_ms = 0
EOF

"$build/bin/q7700-sim" --rack "$work/rack.toml" --no-console >"$work/sim.log" 2>&1 &
simulator=$!
trap 'kill "$simulator" 2>/dev/null; wait "$simulator" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  grep -q "serving MM" "$work/sim.log" && break
  kill -0 "$simulator" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
  sleep 0.1
done

# Total instructions of one client run of `count` exchanges.
instructions() {
  local mode=$1 count=$2 out="$work/callgrind.$1.$2"
  valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bin/q7700-count" "$mode" "$count" "$address" \
    >/dev/null 2>"$work/valgrind.log" || { cat "$work/valgrind.log" >&2; exit 1; }
  awk '/^summary:/ { print $2; exit }' "$out"
}

perExchange() {
  local once thrice
  once=$(instructions "$1" "$n")
  thrice=$(instructions "$1" $((3 * n)))
  echo $(( (thrice - once) / (2 * n) ))
}

echo "library $(perExchange library) raw $(perExchange raw)"
