// A monotonic clock for bounds that routines keep on their own waiting.
#pragma once

#include <cstdint>

namespace q77::platform {

// Milliseconds since an arbitrary fixed point; never goes back.
std::int64_t monotonicMs();

}  // namespace q77::platform
