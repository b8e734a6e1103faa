#include "core/platform/clock.h"

#include "core/platform/platform_calls.h"

namespace q77::platform {

// The monotonic clock itself sits in the table of platform calls, next to the
// sockets, so that a test's network and clock move together.
std::int64_t monotonicMs() { return activeCalls().monotonicMs(); }

}  // namespace q77::platform
