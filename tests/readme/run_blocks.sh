#!/usr/bin/env bash
# Runs the READMEs' runnable blocks inside the private network namespace of
# the test command; skips (77) outside it, where 127.0.0.2 may be served by
# a simulator the user started.
#   run_blocks.sh ROOT FILE...
set -euo pipefail
if [ "${Q7700_TEST_NETNS:-}" != 1 ]; then
  echo "not inside the test command's private network namespace: skipped (the blocks serve 127.0.0.2)"
  exit 77
fi
exec /usr/bin/python3 "$(dirname "$0")/run_blocks.py" "$@"
