#!/usr/bin/env bash
# Builds and runs the bridge's scale benchmark; prints one table.
# Arguments go to q77-bridge-bench (--seconds N, --mms N, --modules N, --scan-ms N).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target q77-bridge-bench q77-bridge -j 4
exec build/default/bin/q77-bridge-bench "$@"
