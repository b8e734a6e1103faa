// Actions of the MM itself (always port 255): link status, interlocks and the
// network watchdog. The exports are declared in q7700.h.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77::modules {

// What Q77_Sched7705_GetLinkStatus appends, on a transaction the library already holds.
std::uint32_t scheduleLinkStatus(Transaction& transaction, std::uint16_t* linkStatus);

}  // namespace q77::modules
