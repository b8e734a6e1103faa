#!/usr/bin/env bash
# The dissector against real traffic: q7700-capture-run drives the default
# rack (registration, every model, COM, a resend, a malformed answer) and both
# captures of the run, the simulator's and the library's, are dissected by
# tshark. Checks: every datagram decoded without a Lua error, every answer
# paired with its command, the fields of known frames, exactly one malformed
# answer flagged, valid checksums, and the same datagrams in both captures.
#   dissector_test.sh CAPTURE_RUN SIM RACK DISSECTOR WORKDIR
# Exit 77 (skipped) when tshark is not installed.
set -uo pipefail
run=$1 sim=$2 rack=$3 lua=$4 work=$5

if ! command -v tshark >/dev/null; then
  echo "tshark is not installed (scripts/deps.sh installs it): skipped"
  exit 77
fi
mkdir -p "$work"
rm -f "$work"/*.pcap
"$run" "$sim" "$rack" "$work/sim.pcap" "$work/library.pcap" "$work/malformed.pcap" ||
  { echo "FAIL: the scripted run"; exit 1; }

failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok    $1"
  else
    echo "FAIL  $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

for capture in sim library; do
  file="$work/$capture.pcap"
  shark() { tshark -n -X "lua_script:$lua" -r "$file" "$@" 2>"$work/$capture.stderr"; }
  count() { shark -Y "$1" | wc -l | tr -d ' '; }
  fields() { shark -Y "$1" -T fields -E occurrence=a -E aggregator=, "${@:2}"; }
  echo "== $capture capture: $(shark | wc -l | tr -d ' ') datagrams"

  shark -V >"$work/$capture.txt"
  check "$capture: no Lua error or dissector fault" 0 \
    "$(grep -ciE 'lua error|dissector fault|\[Malformed Packet' "$work/$capture.txt" "$work/$capture.stderr" | awk -F: '{ s += $NF } END { print s }')"
  check "$capture: every datagram decoded" 0 "$(count 'udp.length > 8 && !(q7700 || q7700com)')"
  check "$capture: no commands left as bytes" 0 "$(count 'q7700.undecoded || q7700.unknown_module')"
  check "$capture: every answer paired with its command" 0 \
    "$(count '(q7700.direction == "response" && !q7700.response_to) || (q7700com.status && !q7700com.response_to)')"
  check "$capture: valid IPv4 and UDP checksums" 0 \
    "$(shark -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -Y 'ip.checksum.status != 1 || udp.checksum.status != 1' | wc -l | tr -d ' ')"

  check "$capture: the first datagram resets the MM" "Reset MM" "$(fields 'frame.number == 1' -e q7700.command)"
  check "$capture: registration learns every model" "7723,7727,7729,7741,7746,7762,7768,7785" \
    "$(fields 'q7700.product_id' -e q7700.product_id | tr ',' '\n' | sort -u | paste -sd,)"
  check "$capture: the 7741 read answers 16 inputs" 16 \
    "$(fields 'q7700.ain' -e q7700.ain | head -1 | tr ',' '\n' | wc -l | tr -d ' ')"
  check "$capture: 7741 input types from the types {8, 7, 12, 2, 3}" "0x0017" \
    "$(fields 'q7700.command == "Set input types"' -e q7700.gain_mask)"
  check "$capture: 7723 PWM ratio of channel 2, then read back" "2,2,30,70" \
    "$(fields 'q7700.command == "Set PWM ratio" && q7700.model == 7723' -e q7700.pwm_channel -e q7700.pwm_on -e q7700.pwm_off | tr '\t' ',')"
  check "$capture: 7746 mode word of channel 1" "1,0x00080123" \
    "$(fields 'q7700.sg_mode' -e q7700.sg_channel -e q7700.sg_mode | tr '\t' ',')"
  check "$capture: 7762 common control of gate time 1000, unit 2" "0x07ce" \
    "$(fields 'q7700.ctr_common' -e q7700.ctr_common)"
  check "$capture: 7768 output frequency" "1000" "$(fields 'q7700.output_frequency' -e q7700.output_frequency)"
  check "$capture: COM1 sends hello and receives it back" "68656c6c6f,68656c6c6f" \
    "$(fields 'q7700com.data' -e q7700com.data | tr -d ': ' | paste -sd,)"
  check "$capture: the COM receive-count answer" "5" "$(fields 'q7700com.count && !q7700com.command' -e q7700com.count)"
  check "$capture: a resend names its first try" 1 "$(count 'q7700.resend_of' | awk '{ print ($1 >= 1) }')"
  check "$capture: exactly one malformed answer, to the link-status read" "1 Get link status" \
    "$(count 'q7700.mismatch || q7700.malformed') $(fields 'q7700.mismatch || q7700.malformed' -e q7700.response_to |
        xargs -I{} tshark -n -X "lua_script:$lua" -r "$file" -Y 'frame.number == {}' -T fields -e q7700.command 2>/dev/null)"
done

# Datagrams no MM sends: decoded as far as they go, flagged, never a Lua error.
malformed() { tshark -n -X "lua_script:$lua" -r "$work/malformed.pcap" "$@" 2>"$work/malformed.stderr"; }
malformed -V >"$work/malformed.txt"
check "malformed: no Lua error or dissector fault" 0 \
  "$(grep -ciE 'lua error|dissector fault|\[Malformed Packet' "$work/malformed.txt" "$work/malformed.stderr" | awk -F: '{ s += $NF } END { print s }')"
# (tshark hands no empty datagram to a protocol above UDP.)
check "malformed: every datagram decoded" 0 "$(malformed -Y 'udp.length > 8 && !(q7700 || q7700com)' | wc -l | tr -d ' ')"
# Frames 3..25: the crafted frame commands and answers and the COM commands.
check "malformed: every crafted datagram flagged" 0 \
  "$(malformed -Y 'frame.number > 2 && frame.number <= 25 && udp.length > 8 && !_ws.expert' | wc -l | tr -d ' ')"

# Both ends saw the same datagrams, in the same order.
wire() { tshark -n -r "$work/$1.pcap" -T fields -e ip.src -e udp.srcport -e ip.dst -e udp.dstport -e udp.payload 2>/dev/null; }
check "the simulator's and the library's captures hold the same datagrams" "" \
  "$(diff <(wire sim) <(wire library) | head -5)"

echo "== registration and a 7741 read, as tshark shows them:"
tshark -n -X "lua_script:$lua" -r "$work/sim.pcap" -Y 'q7700.product_id || q7700.ain || q7700.command == "Get analog inputs (flag set)"' \
  2>/dev/null | head -6 | cut -c1-160
[ "$failures" -eq 0 ] && echo "== dissector test passed" || echo "== $failures checks failed"
[ "$failures" -eq 0 ]
