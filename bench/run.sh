#!/usr/bin/env bash
# Builds and runs the transaction benchmark; prints one table at the end.
# Extra arguments go to Google Benchmark (e.g. --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target q7700-bench -j "$(nproc)"
cmake --build --preset default --target q7700-thermocouple-bench -j 6 >/dev/null && build/default/bin/q7700-thermocouple-bench  # 7741 lookup per channel
exec build/default/bin/q7700-bench "$@"
