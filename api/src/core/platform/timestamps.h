// Time stamps for what a trace reports of each datagram: a monotonic one for
// intervals and the wall clock that capture files keep.
#pragma once

#include <cstdint>

namespace q77::platform {

// Nanoseconds since an arbitrary fixed point; never goes back.
std::uint64_t monotonicNanoseconds();
// Nanoseconds since 1970-01-01 00:00 UTC; may jump when the clock is set.
std::int64_t wallClockNanoseconds();

}  // namespace q77::platform
