// Byte access to a 7746's EEPROM, where its calibrations are kept. Each access
// is a transaction of its own (taken with 10 retries, executed with the
// caller's time-out) whose status is the result; 0x300 when no transaction is free.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77::modules::strain7746 {

std::uint32_t writeEepromByte(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t address,
                              std::uint8_t value);
// value receives the byte when the module's answer arrives.
std::uint32_t readEepromByte(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t address,
                             std::uint8_t& value);

}  // namespace q77::modules::strain7746
