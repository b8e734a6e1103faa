#!/usr/bin/env bash
# Prints the README's sample outputs, each command with what it printed, from
# the current build (build/default) against the simulator's default rack:
#   scripts/readme-samples.sh            every sample
#   scripts/readme-samples.sh NAME...    only these (q77-scan, q77-ain, example, simulator, rack-tour)
#   scripts/readme-samples.sh --write    also puts them into README.md, each in
#                                        the block after its "<!-- sample NAME -->" line
# As root it runs inside a private network namespace of its own (loopback
# only), so a simulator the user runs on 127.0.0.2 is not disturbed; without
# one, 127.0.0.2 must be free.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${Q7700_SAMPLES_NETNS:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n -- env Q7700_SAMPLES_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

bin=build/default/bin
write=0
names=()
for arg in "$@"; do
  case "$arg" in
    --write) write=1 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    q77-scan|q77-ain|example|simulator|rack-tour) names+=("$arg") ;;
    *) echo "readme-samples.sh: unknown sample or option: $arg" >&2; exit 2 ;;
  esac
done
[ ${#names[@]} -gt 0 ] || names=(q77-scan q77-ain example simulator rack-tour)
for program in q7700-sim q77 q7700-example; do
  [ -x "$bin/$program" ] || { echo "readme-samples.sh: no $bin/$program: build first (cmake --build --preset default)" >&2; exit 1; }
done

out=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  sim_pid=
}
trap 'stop_sim; rm -rf "$out"' EXIT

# A fresh simulator of the default rack, as after power-up; waits (at most 5 s) until it serves.
start_sim() {
  stop_sim
  "$bin/q7700-sim" --rack sim/racks/default.toml --no-console >"$out/sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    grep -q "serving MM 127.0.0.2" "$out/sim.log" && return 0
    sleep 0.1
  done
  echo "readme-samples.sh: the simulator did not start; its log:" >&2
  cat "$out/sim.log" >&2
  exit 1
}

# sample NAME COMMAND...: runs the command as the README shows it (PATH holds the build's bin/).
sample() {
  local name=$1; shift
  { echo "\$ $*"; PATH="$PWD/$bin:$PATH" "$@" 2>&1; } >"$out/$name" || true
}

for name in "${names[@]}"; do
  case "$name" in
    q77-scan)
      start_sim
      PATH="$PWD/$bin:$PATH" q77 --reset scan 127.0.0.2 >/dev/null
      sample q77-scan q77 scan 127.0.0.2 ;;
    q77-ain)
      start_sim
      PATH="$PWD/$bin:$PATH" q77 --reset scan 127.0.0.2 >/dev/null
      sample q77-ain q77 ain 127.0.0.2 0 -t 10v 0=K 1=J 2=T ;;
    example)
      start_sim
      sample example q7700-example ;;
    simulator)
      stop_sim
      # The listing the simulator prints at start; quit ends the console at once.
      sample simulator bash -c "echo quit | q7700-sim --rack sim/racks/default.toml | sed -n '1,11p'"
      sed -i '1s/.*/$ q7700-sim --rack sim\/racks\/default.toml       # its first lines/' "$out/simulator" ;;
    rack-tour)
      start_sim
      sample rack-tour env PYTHONPATH=python /usr/bin/python3 python/examples/rack_tour.py 127.0.0.2
      sed -i '1s/^\$ env /$ /' "$out/rack-tour" ;;
  esac
  stop_sim
  echo "== sample $name"
  cat "$out/$name"
done

if [ "$write" -eq 1 ]; then
  /usr/bin/python3 - "$out" "${names[@]}" <<'PY'
import re, sys
from pathlib import Path
out, names = Path(sys.argv[1]), sys.argv[2:]
readme = Path("README.md")
text = readme.read_text()
for name in names:
    sample = (out / name).read_text().rstrip("\n")
    pattern = re.compile(r"(^(?P<indent> *)<!-- sample " + re.escape(name) + r" -->\n\n)((?:(?P=indent)    .*\n|\n(?=(?P=indent)    ))+)", re.M)
    match = pattern.search(text)
    if not match:
        sys.exit(f"readme-samples.sh: README.md has no block after <!-- sample {name} -->")
    indent = match.group("indent") + "    "
    body = "".join(indent + line + "\n" if line else "\n" for line in sample.split("\n"))
    text = text[:match.start(3)] + body + text[match.end(3):]
readme.write_text(text)
print("README.md: samples written:", " ".join(names))
PY
fi
