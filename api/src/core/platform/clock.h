// A monotonic clock for bounds that routines keep on their own waiting.
#pragma once

#include <cstdint>

namespace q77::platform {

// Milliseconds since an arbitrary fixed point; never goes back.
std::int64_t monotonicMs();
// The same clock in nanoseconds, for deadlines that must not end a wait early.
std::int64_t monotonicNs();

inline constexpr std::int64_t kNanosecondsPerMs = 1000000;

// The whole milliseconds a wait of ns nanoseconds takes at least (0 for none).
inline std::int32_t millisecondsCovering(std::int64_t ns) {
  if (ns <= 0) return 0;
  const std::int64_t ms = (ns + kNanosecondsPerMs - 1) / kNanosecondsPerMs;
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(ms);
}

}  // namespace q77::platform
