// Access to the driver globals and the MM sessions for the library's own code.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

DriverGlobals& driverGlobals();

// The session of hbd, or null when hbd is not below the MM count (or the driver is closed).
MmSession* sessionOf(std::uint32_t hbd);
// The session's state, read atomically.
std::uint32_t sessionState(const MmSession& session);
void setSessionState(MmSession& session, std::uint32_t state);

}  // namespace q77
