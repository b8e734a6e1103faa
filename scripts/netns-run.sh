#!/usr/bin/env bash
# Runs a command inside the private network namespace made by `unshare -n`:
# brings loopback up and makes all of 10.10.10.0/24 local to it, so the
# application's default addresses can be served and nothing leaves the machine.
set -euo pipefail
ip link set lo up
ip route add local 10.10.10.0/24 dev lo
export Q7700_TEST_NETNS=1
exec "$@"
