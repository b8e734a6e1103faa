#!/usr/bin/env bash
# The main job: builds everything and starts the simulator with the default
# rack in the foreground (MM 7705 on 127.0.0.2). Type `help` at its prompt.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec build/default/bin/q7700-sim --rack sim/racks/default.toml "$@"
