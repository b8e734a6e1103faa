#!/usr/bin/env bash
# Builds and runs every test. Exits non-zero on any failure.
#   scripts/test.sh               the default build: library, simulator, application, benchmarks build
#   scripts/test.sh --sanitizers  also the library and simulator suites under ASan+UBSan and TSan
#   scripts/test.sh --windows     also the Windows build (MinGW-w64) and its suites under Wine
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=0
windows=0
for arg in "$@"; do
  case "$arg" in
    --sanitizers) sanitizers=1 ;;
    --windows) windows=1 ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

if [ "$windows" -eq 1 ]; then scripts/deps.sh --windows; else scripts/deps.sh; fi
jobs=$(nproc)

# Inside a private network namespace when we can make one, else loopback only.
netns=()
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && unshare -n true 2>/dev/null; then
  netns=(unshare -n -- scripts/netns-run.sh)
  echo "== tests run in a private network namespace (127.0.0.0/8 and 10.10.10.0/24 on loopback)"
else
  echo "== no private network namespace: tests use 127.0.0.0/8 only; tests that need 10.10.10.x skip"
fi

run_preset() {
  local preset=$1; shift
  echo "== configure and build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== test: $preset"
  "${netns[@]}" "$@" ctest --preset "$preset" -j "$jobs" --timeout 300
}

run_preset default env
if [ "$sanitizers" -eq 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  run_preset asan env
  # TSan needs the low-entropy address layout on kernels with many mmap random bits.
  run_preset tsan setarch "$(uname -m)" -R
fi
if [ "$windows" -eq 1 ]; then
  # The Wine prefix lives in the build tree; Wine prints nothing of its own.
  export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  echo "== configure and build: windows"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  echo "== test: windows (under Wine)"
  "${netns[@]}" env ctest --preset windows -j "$jobs" --timeout 600
  # Wine's server ends by itself a few seconds after its last program.
  wineserver -w
fi
echo "== all tests passed"
