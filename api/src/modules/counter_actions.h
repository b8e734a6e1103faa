// The actions the 7762 and 7768 share, for a transaction whose port is
// already selected and whose export has made its own checks: the command
// bytes (multi-byte values least significant byte first), the response
// unpacking (as-is), and the handlers between argument scratch, the counter
// cache and the caller's variables. Each returns the transaction's status.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "modules/counter_cache.h"

namespace q77::modules::counters {

// Function codes of a channel command; the 7762 puts the channel in bits 4..7.
enum Function : std::uint8_t {
  kSetControlReg = 0,
  kSetMode = 1,
  kGetStatus = 2,
  kSetPreload0 = 3,  // kSetPreload0 + 1 sets preload 1
  kGetCounts = 5,
  kGetCountsWithTimestamp = 6,
};
inline constexpr std::uint8_t kOpCommonControl = 0x0F;
inline constexpr std::uint8_t kPreloads = 2;
inline constexpr std::uint16_t kModeAppliedBit = 0x8000;  // sent, never cached

inline constexpr std::uint16_t kMinGateTime = 2;
inline constexpr std::uint16_t kMaxGateTime = 16383;
inline constexpr std::uint8_t kMaxTimestampRes = 3;

constexpr bool gateTimeInRange(std::uint16_t gateTime) { return gateTime >= kMinGateTime && gateTime <= kMaxGateTime; }

// The common-control word: gate field (GateTime / 2 - 1) in bits 15..2, timestamp unit code in bits 1..0.
constexpr std::uint16_t commonControlWord(std::uint16_t gateTime, std::uint8_t timestampRes) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(((gateTime >> 1) << 2) - 4) | (timestampRes & 3));
}

// The cache fields of channel chan of the module at the transaction's current port.
CounterCacheFields cache7762(Transaction& transaction, std::uint8_t chan);
CounterCacheFields cache7768(Transaction& transaction);

std::uint32_t appendSetControlReg(Transaction& transaction, std::uint8_t opcode, std::uint8_t ctrlReg);
// Sends mode as given and caches it with bit 15 cleared.
std::uint32_t appendSetMode(Transaction& transaction, std::uint8_t opcode, std::uint16_t mode, std::uint16_t* cached);
std::uint32_t appendGetStatus(Transaction& transaction, std::uint8_t opcode, std::uint16_t* status);
std::uint32_t appendSetPreload(Transaction& transaction, std::uint8_t opcode, std::uint32_t value,
                               std::uint32_t* cached);
// Opcode base + 5 when timestamp is null, else base + 6 with both items through scratch.
std::uint32_t appendGetCounts(Transaction& transaction, std::uint8_t opcodeBase, std::uint32_t* counts,
                              std::uint16_t* timestamp);
std::uint32_t appendSetCommonControl(Transaction& transaction, std::uint16_t word, std::uint16_t* cached);
// Delivers the cached word split into its gate field and timestamp unit code.
std::uint32_t appendGetCommonControl(Transaction& transaction, const std::uint16_t* cached, std::uint16_t* gateTime,
                                     std::uint8_t* timestampRes);
// Delivers a cached 16-bit mode or 32-bit preload at completion; sends nothing.
std::uint32_t appendCacheRead(Transaction& transaction, const std::uint16_t* cached, std::uint16_t* destination);
std::uint32_t appendCacheRead(Transaction& transaction, const std::uint32_t* cached, std::uint32_t* destination);

}  // namespace q77::modules::counters
