#!/usr/bin/env bash
# Builds and runs the transaction benchmark, the instruction count, the
# application's scan tick and the bridge's CPU per module read; prints one
# table at the end.
# Extra arguments go to q7700-bench (e.g. --benchmark_repetitions=1, --simulator_threads=4).
# JOBS=N limits the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
# The application and the bridge are optional components: their rows need them built.
available=$(cmake --build --preset default --target help)
has_target() { grep -q "^$1:" <<<"$available"; }
targets=(q7700-bench q7700-count q7700-sim q7700-thermocouple-bench)
has_target q7700-scan-bench && targets+=(q7700-scan-bench)
has_target q77-bridge-bench && targets+=(q77-bridge-bench q77-bridge)
cmake --build --preset default --target "${targets[@]}" -j "${JOBS:-$(nproc)}"
bin=build/default/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "library L raw R": the closing table prints them beside the timings.
Q7700_BENCH_INSTRUCTIONS=$(bench/instructions.sh build/default | awk '/^library/ { print $2, $4 }')
export Q7700_BENCH_INSTRUCTIONS
"$bin/q7700-thermocouple-bench"  # 7741 lookup per channel

# The scan tick of Test 7700 (headless): its own table, and "MMS MS" of every
# tick without a chart for the closing table (MS -1: the row was not run).
if [[ -x $bin/q7700-scan-bench ]]; then
  "$bin/q7700-scan-bench" --benchmark_color=false >"$work/scan.txt"
  sed -n '/^scan tick of Test 7700/,$p' "$work/scan.txt"
  Q7700_BENCH_SCAN_TICKS=$(sed -n '/^scan tick of Test 7700/,$p' "$work/scan.txt" |
    awk '$2 == "MM" && $3 == "x" && $5 == "modules" { printf "%s %s ", $1, ($6 ~ /^[0-9.]+$/ ? $6 : -1) }')
  export Q7700_BENCH_SCAN_TICKS
fi

# The bridge over 16 MMs x 16 modules for a few seconds (bounded: its warm-up
# ends after 60 s at most): its own table, and the CPU microseconds per module
# read, from the bridge's CPU over the module reads of the measured window.
if [[ -x $bin/q77-bridge-bench ]]; then
  timeout 150 "$bin/q77-bridge-bench" --mms 16 --modules 16 --scan-ms 100 --seconds 5 >"$work/bridge.txt" || true
  grep -v '^ROW' "$work/bridge.txt"
  # Its own line "bridge CPU per module read (us) X" where it prints one, else
  # from its table: the CPU share of one core over the modules read per second.
  Q7700_BENCH_BRIDGE_CPU=$(awk '
    /^bridge CPU per module read \(us\)/ { direct = $NF + 0 }
    { split($0, cell, "|") }
    cell[2] ~ /modules scanned per second/ { reads = cell[3] + 0 }
    cell[2] ~ /bridge CPU, % of one core \(all bridges\)/ { cpu = cell[3] + 0 }
    END {
      if (direct > 0) print direct
      else if (reads > 0 && cpu > 0) print cpu / 100 * 1e6 / reads
    }' "$work/bridge.txt")
  export Q7700_BENCH_BRIDGE_CPU
fi

# Five rounds of every row in a random order, so that a row and its raw
# counterpart meet the same load of the machine; the table gives the medians.
"$bin/q7700-bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true "$@"
