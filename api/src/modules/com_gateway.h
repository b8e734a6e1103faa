// The COM port gateway: each Q77_Com... export is one COM command datagram to
// the MM's UDP port 10000 + port (channel = port), through the session's pool
// and work queue like every other transaction, and one answer whose byte 0 is
// the port's COM status byte. No frames, no handlers, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/records.h"

namespace q77 {

inline constexpr std::uint8_t kFirstComPort = 1;
inline constexpr std::uint8_t kLastComPort = 4;
inline constexpr std::uint16_t kMaxComPayload = 1023;  // a send datagram of 1024 bytes

// One COM command: opcode, its fixed argument bytes, and for a send the data.
struct ComCommand {
  std::uint8_t opcode;
  std::uint8_t arguments[4];
  std::uint8_t argumentCount;
  const std::uint8_t* data;
  std::uint16_t dataCount;
};

// Reads what it needs from the answered transaction before it goes back to the
// pool; status is 0 when the MM answered. May be null.
using ComOutput = void (*)(const Transaction& transaction, std::uint32_t status, void* context);

// Takes a transaction of hbd for channel comPort, sends command, waits for the
// answer, lets output read it, releases the transaction. Returns the COM status
// byte, or a status code (0xD01, 0x300, 0x500, 0xD02, 0xA00, 0xB00, ...).
std::int32_t runComCommand(std::uint32_t hbd, std::uint8_t comPort, const ComCommand& command,
                           std::int32_t timeoutMs, std::int32_t retries, ComOutput output = nullptr,
                           void* context = nullptr);

}  // namespace q77
