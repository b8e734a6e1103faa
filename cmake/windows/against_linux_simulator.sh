#!/usr/bin/env bash
# q77.exe and the example host (both on q7700.dll, under Wine) against the
# Linux simulator serving the default rack at 127.0.0.2.
#   against_linux_simulator.sh LINUX_SIM RACK WINE Q77_EXE EXAMPLE_EXE
# Exits 77 (skipped) when the Linux simulator has not been built.
set -euo pipefail
sim=$1 rack=$2 wine=$3 q77=$4 example=$5
[ -x "$sim" ] || { echo "no Linux simulator at $sim (build the default preset first)"; exit 77; }
log=$(mktemp)
"$sim" --no-console --rack "$rack" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 1 200); do grep -q '^serving MM 127.0.0.2' "$log" && break; sleep 0.05; done
grep -q '^serving MM 127.0.0.2' "$log" || { echo "the simulator did not start:"; cat "$log"; exit 1; }

# A first scan changes nothing: the fresh MM still shows its reset flag (the
# scan flags it) and the rack's map is read all the same.
scan=$(timeout 60 "$wine" "$q77" scan 127.0.0.2)
echo "$scan"
for model in 7741 7723 7727 7729 7746 7762 7768 7785; do
  grep -Eq "^ +[0-7] +$model " <<<"$scan" || { echo "scan lacks the $model"; exit 1; }
done

# The sweep finds the MM and only it among the first loopback hosts.
found=$(timeout 60 "$wine" "$q77" find 127.0.0.0/29)
echo "$found"
grep -q '^127.0.0.2: MM firmware 1.05, link status 0x00FF, 0: 7741 ' <<<"$found" || { echo "find missed the MM"; exit 1; }
grep -q -- '--- 127.0.0.0/29: 1 MM answered of 6 addresses ---' <<<"$found" || { echo "find's summary is wrong"; exit 1; }

# With the network reset the MM comes online and every IOM is attached.
online=$(timeout 60 "$wine" "$q77" --reset scan 127.0.0.2)
echo "$online"
grep -q '8 IOMs attached' <<<"$online" || { echo "scan --reset did not attach 8 IOMs"; exit 1; }

host=$(timeout 60 "$wine" "$example" 127.0.0.2)
echo "$host"
grep -q '7729 at port 3: outputs A5 3C -> inputs A5 3C (status 0x000)' <<<"$host" || { echo "the example's loop-back failed"; exit 1; }
