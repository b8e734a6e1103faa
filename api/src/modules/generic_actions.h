// Actions every IOM understands, and the MM too at port 255: no-operation,
// clearing status flags, product ID, firmware version and address. The
// exports are declared in q7700.h; this is what the library's own procedures
// use beyond them.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77::modules {

// Status bits the driver itself keeps in a slot's stickyStatus.
inline constexpr std::uint8_t kStickyStatusBits = 0x18;

// Appends the IOM reset (0xF1) for port 0..15; the module answers nothing for its frame.
std::uint32_t scheduleIomReset(Transaction& transaction, std::uint8_t port);

// What Q77_Sched7700_ClearStatus, _IomGetProductID and _GetFirmwareVersion
// append, on a transaction the library already holds. Each returns status.
std::uint32_t scheduleClearStatus(Transaction& transaction, std::uint8_t port, std::uint8_t flags);
std::uint32_t scheduleProductId(Transaction& transaction, std::uint8_t port, std::int16_t* productId);
std::uint32_t scheduleFirmwareVersion(Transaction& transaction, std::uint8_t port, std::uint16_t* version);

// At completion of a successful clear: drops the cleared bits (the byte at
// source) from the slot's stickyStatus.
void clearStickyStatusHandler(ActionRecord* action);

}  // namespace q77::modules
