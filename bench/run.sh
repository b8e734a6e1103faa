#!/usr/bin/env bash
# Builds and runs the transaction benchmark and the instruction count;
# prints one table at the end.
# Extra arguments go to q7700-bench (e.g. --benchmark_min_time=2, --simulator_threads=4).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target q7700-bench q7700-count q7700-sim q7700-thermocouple-bench q7700-scan-bench -j "$(nproc)"
# "library L raw R": the closing table prints them beside the timings.
Q7700_BENCH_INSTRUCTIONS=$(bench/instructions.sh build/default | awk '/^library/ { print $2, $4 }')
export Q7700_BENCH_INSTRUCTIONS
build/default/bin/q7700-thermocouple-bench  # 7741 lookup per channel
# The scan tick of Test 7700 (headless) with 1 and 8 MMs: its own table.
build/default/bin/q7700-scan-bench --benchmark_color=false | sed -n '/^scan tick of Test 7700/,$p'
exec build/default/bin/q7700-bench "$@"
