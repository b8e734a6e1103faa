// Actions of the MM itself (always port 255): link status, interlocks and the
// network watchdog. The exports are declared in q7700.h.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "core/wire.h"

namespace q77::modules {

inline constexpr std::uint8_t kOpLinkStatus = wire::op::kLinkStatus;
inline constexpr std::uint8_t kOpInterlocks = wire::op::kInterlocks;
inline constexpr std::uint8_t kOpSetWatchdog = wire::op::kSetWatchdog;

// What Q77_Sched7705_GetLinkStatus appends, on a transaction the library already holds.
std::uint32_t scheduleLinkStatus(Transaction& transaction, std::uint16_t* linkStatus);

}  // namespace q77::modules
