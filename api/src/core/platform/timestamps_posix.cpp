/*
 * Reads a POSIX clock through one shared helper and flattens its seconds and nanoseconds into a
 * single 64-bit count.
 */
#include "core/platform/timestamps.h"

#include <time.h>

namespace q77::platform {

namespace {

std::int64_t nanosecondsOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // Widened before the multiplication, which would overflow a 32-bit time_t.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

std::uint64_t monotonicNanoseconds() { return static_cast<std::uint64_t>(nanosecondsOf(CLOCK_MONOTONIC)); }

std::int64_t wallClockNanoseconds() { return nanosecondsOf(CLOCK_REALTIME); }

}  // namespace q77::platform
