#!/usr/bin/env bash
# Builds and runs the transaction benchmark; prints one table at the end.
# Extra arguments go to Google Benchmark (e.g. --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target q7700-bench -j "$(nproc)"
# The scan tick of Test 7700 (headless) with 1 and 8 MMs: its own table.
cmake --build --preset default --target q7700-scan-bench -j "$(nproc)"
build/default/bin/q7700-scan-bench --benchmark_color=false | sed -n '/^scan tick of Test 7700/,$p'
exec build/default/bin/q7700-bench "$@"
