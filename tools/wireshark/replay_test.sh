#!/usr/bin/env bash
# Replays the captures of q7700-replay-run through the dissector and counts,
# per capture, the datagrams, the expert infos by severity and the dissector
# faults. Every datagram the simulator, the library or q77 produce dissects
# without an error; the one fault that makes answers malformed on purpose
# (`fault length`) is flagged as malformed or mismatched and nothing else. Random
# datagrams may be flagged malformed but never fault the dissector.
#   replay_test.sh REPLAY_RUN SIM RACK Q77 DISSECTOR WORKDIR
# Exit 77 (skipped) when tshark is not installed.
set -uo pipefail
run=$1 sim=$2 rack=$3 q77=$4 lua=$5 work=$6

if ! command -v tshark >/dev/null; then
  echo "tshark is not installed (scripts/deps.sh installs it): skipped"
  exit 77
fi
mkdir -p "$work"
rm -f "$work"/*.pcap
"$run" "$sim" "$rack" "$q77" "$work" || { echo "FAIL: the scripted runs"; exit 1; }

failures=0
count() {  # count FILE FILTER
  tshark -n -X "lua_script:$lua" -r "$1" -Y "$2" 2>>"$work/replay.stderr" | wc -l | tr -d ' '
}
printf '%-16s %9s %7s %6s %5s %6s %7s\n' capture datagrams errors warns notes faults lua_err
for file in "$work"/*.pcap; do
  name=$(basename "$file" .pcap)
  : >"$work/replay.stderr"
  total=$(count "$file" "")
  errors=$(count "$file" '_ws.expert.severity == "Error"')
  warns=$(count "$file" '_ws.expert.severity == "Warning"')
  notes=$(count "$file" '_ws.expert.severity == "Note"')
  faults=$(count "$file" 'q7700.dissector_fault || q7700com.dissector_fault')
  flagged=$(count "$file" 'q7700.mismatch || q7700.malformed')
  luaErrors=$(grep -ciE 'lua error|out of bounds' "$work/replay.stderr")
  printf '%-16s %9s %7s %6s %5s %6s %7s\n' "$name" "$total" "$errors" "$warns" "$notes" "$faults" "$luaErrors"
  bad=0
  [ "$faults" = 0 ] && [ "$luaErrors" = 0 ] || bad=1
  case "$name" in
    random) ;;
    fault-length) [ "$errors" -gt 0 ] && [ "$errors" = "$flagged" ] || bad=1 ;;
    *) [ "$errors" = 0 ] || bad=1 ;;
  esac
  [ "$total" -gt 0 ] || bad=1
  if [ "$bad" = 1 ]; then
    echo "FAIL  $name"
    tshark -n -X "lua_script:$lua" -r "$file" -Y '_ws.expert.severity == "Error" || q7700.dissector_fault' -V 2>&1 |
      grep -E "^Frame [0-9]+|Expert Info \(Error" | head -8
    failures=$((failures + 1))
  fi
done
dup=$(count "$work/fault-duplicate.pcap" 'q7700.duplicate_of')
stale=$(count "$work/fault-stale.pcap" '_ws.expert.message contains "Stale" || _ws.expert.message contains "Late" || q7700.duplicate_of')
timed=$(count "$work/commands.pcap" 'q7700.response_time >= 0')
echo "duplicate answers flagged: $dup; stale or late answers flagged: $stale; answers with a response time: $timed"
[ "$dup" -gt 0 ] || { echo "FAIL  no duplicate answer flagged"; failures=$((failures + 1)); }
[ "$stale" -gt 0 ] || { echo "FAIL  no stale answer flagged"; failures=$((failures + 1)); }
[ "$timed" -gt 0 ] || { echo "FAIL  no response time"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "== replay test passed" || echo "== $failures checks failed"
[ "$failures" -eq 0 ]
