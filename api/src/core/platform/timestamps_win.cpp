#include <windows.h>

#include "core/platform/timestamps.h"

namespace q77::platform {

namespace {

std::int64_t counterFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);  // never fails since Windows XP
  return frequency.QuadPart;
}

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

}  // namespace

std::uint64_t monotonicNanoseconds() {
  static const std::int64_t frequency = counterFrequency();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  // Whole seconds and the rest apart, so that the product cannot overflow.
  const std::int64_t seconds = now.QuadPart / frequency;
  const std::int64_t rest = now.QuadPart % frequency;
  return static_cast<std::uint64_t>(seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency);
}

std::int64_t wallClockNanoseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::int64_t ticks =
      (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | static_cast<std::int64_t>(now.dwLowDateTime);
  return (ticks - kEpochDifference) * 100;
}

}  // namespace q77::platform
