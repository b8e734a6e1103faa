// Building status codes and folding IOM and MM status bytes into one.
#pragma once

#include <cstdint>

#include "q7700.h"

namespace q77 {

// A per-port code: class (e.g. Q77_ERR_NO_IOM) plus the port in the detail byte.
constexpr std::uint32_t portCode(std::uint32_t codeClass, std::uint8_t port) { return codeClass + port; }
constexpr std::uint32_t classOf(std::uint32_t code) { return code & 0xF00u; }
constexpr std::uint8_t portOf(std::uint32_t code) { return static_cast<std::uint8_t>(code & 0xFFu); }

// Bit 5 of a module status byte never counts.
inline constexpr std::uint8_t kCountedStatusBits = 0xDF;
// Bit 7 of a module's or the MM's status byte: it has reset since the flag was cleared.
inline constexpr std::uint8_t kResetFlag = 0x80;
// Bit 6 of a module's status byte: a communication error.
inline constexpr std::uint8_t kCommFlag = 0x40;

// The code of a completed transaction's status bytes: 0x9FF for the MM's
// reset flag, else the lowest flagged port's 0x800/0x900/0xC00 + port, else 0.
std::uint32_t foldStatus(std::uint8_t mmStatus, const std::uint8_t (&iomStatus)[16]);

}  // namespace q77
