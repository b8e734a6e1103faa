#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a number of minutes.
#   scripts/fuzz.sh TARGET MINUTES [libFuzzer options ...]
#   scripts/fuzz.sh --list          the targets
# Builds the fuzz preset (clang) into build/fuzz. The committed seeds in
# fuzz/corpus/TARGET are read, never written: what the run finds goes to
# build/fuzz/corpus/TARGET, and an input that fails a check or crashes goes
# to build/fuzz/findings/TARGET/. Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() { ls fuzz/corpus; }

case "${1:-}" in
  --list) targets; exit 0 ;;
  ""|-h|--help) sed -n '2,8p' "$0"; exit 2 ;;
esac
target=$1
minutes=${2:?how many minutes}
shift 2
if ! targets | grep -qx "$target"; then
  echo "unknown fuzz target: $target (known: $(targets | tr '\n' ' '))" >&2
  exit 2
fi
case "$minutes" in
  ''|*[!0-9]*) echo "MINUTES must be a whole number" >&2; exit 2 ;;
esac

scripts/deps.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" >/dev/null

work=build/fuzz/corpus/$target
findings=build/fuzz/findings/$target
mkdir -p "$work" "$findings"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "build/fuzz/bin/fuzz_$target" "$work" "fuzz/corpus/$target" \
  -max_total_time=$((minutes * 60)) -print_final_stats=1 -artifact_prefix="$findings/" "$@"
