// The counter family: the 7762 (four counter channels, the channel number in
// bits 4..7 of each opcode) and the 7768 (one channel without a channel
// number, and an output generator). What their files share: the command set,
// the mode words of the mode shortcuts, the state each keeps in its slot and
// the appends of the actions both models have. Multi-byte values travel least
// significant byte first; answers are unpacked as they come.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77::modules::counter {

// ---- Commands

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

// The 7768's output generator.
enum GeneratorOpcode : std::uint8_t {
  kOutEnable = 0x10,
  kOutDisable = 0x11,
  kSetOutMode = 0x12,
  kSetAmpl = 0x13,
  kSetOutputFrq = 0x14,
  kSetPwmFrq = 0x15,
};

inline constexpr std::uint8_t kChannels7762 = 4;
inline constexpr std::uint8_t kPreloads = 2;
inline constexpr std::uint16_t kModeAppliedBit = 0x8000;  // sent, never kept
inline constexpr std::uint8_t kPreloadTrigger = 0x01;     // control register bit 0

inline constexpr std::uint16_t kMinGateTime = 2;
inline constexpr std::uint16_t kMaxGateTime = 16383;
inline constexpr std::uint8_t kMaxTimestampRes = 3;

constexpr bool gateTimeInRange(std::uint16_t gateTime) { return gateTime >= kMinGateTime && gateTime <= kMaxGateTime; }

// The common-control word: gate field (GateTime / 2 - 1) in bits 15..2, timestamp unit code in bits 1..0.
constexpr std::uint16_t commonControlWord(std::uint16_t gateTime, std::uint8_t timestampRes) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(((gateTime >> 1) << 2) - 4) | (timestampRes & 3));
}

// ---- The mode words of the mode shortcuts (7762 and 7768 alike); a flag counts as set when non-zero.

constexpr std::uint16_t flag(std::uint16_t value, std::uint16_t bits) { return value != 0 ? bits : 0; }

constexpr std::uint16_t encoderMode(std::uint16_t xPolarity, std::uint16_t xPreload, std::uint16_t clockMode) {
  // The clock mode is shifted as given: bits above the field reach the fields beside it.
  return static_cast<std::uint16_t>(flag(xPolarity, 0x1000) | flag(xPreload, 0x0400) | (clockMode << 4));
}
constexpr std::uint16_t pulseGenMode(std::uint16_t xPolarity, std::uint16_t xPreload, std::uint16_t outPolarity) {
  return static_cast<std::uint16_t>((outPolarity != 0 ? 0x40F8 : 0x4078) | flag(xPolarity, 0x1000) |
                                    flag(xPreload, 0x0400));
}
constexpr std::uint16_t pwmGenMode(std::uint16_t outPolarity) { return outPolarity != 0 ? 0x28F2 : 0x2872; }
// Set gives an active-high index, the opposite of the period measurement's flag.
constexpr std::uint16_t pulseMeasMode(std::uint16_t xActiveHigh) { return xActiveHigh != 0 ? 0x0774 : 0x1774; }
constexpr std::uint16_t periodMeasMode(std::uint16_t xPolarity) { return xPolarity != 0 ? 0x1770 : 0x0770; }
constexpr std::uint16_t freqMeasMode(std::uint16_t xSource) { return xSource != 0 ? 0x0741 : 0x0740; }

// ---- The state in the slot, the counter cache: what the library last wrote
// to the module (common control, mode words without bit 15, preloads), since
// the module cannot be asked for them. Only completion handlers touch it, and
// completion handlers of two transactions on one MM may run in two threads at
// once, so every field is read and written as one atomic access of its own
// width: each kept value is one naturally aligned 16- or 32-bit field, and no
// reader can see half of one write and half of another.

struct CounterChannelState {
  std::uint16_t Mode;
  std::uint32_t Preload[kPreloads];
};

struct Iom7762State {
  std::uint16_t CommonControl;
  CounterChannelState Channels[kChannels7762];
};

struct Iom7768State {
  std::uint16_t CommonControl;
  CounterChannelState Channel;
};

// The init routines of both models (registration and attaching alike): they
// clear the whole state (the 7762 all four channels, so a replaced module
// starts from nothing).
void init7762(IomSlot* slot);
void init7768(IomSlot* slot);

// ---- The appends both models' actions share, on a transaction whose port is
// selected and whose export has made its own checks. Each returns the
// transaction's status.

// The state fields of one counter channel of the module at the transaction's
// current port, wherever its model keeps them.
struct ChannelFields {
  std::uint16_t* commonControl;
  CounterChannelState* channel;
};
ChannelFields fields7762(Transaction& transaction, std::uint8_t chan);
ChannelFields fields7768(Transaction& transaction);

std::uint32_t appendSetControlReg(Transaction& transaction, std::uint8_t opcode, std::uint8_t ctrlReg);
// Sends mode as given and keeps it with bit 15 cleared.
std::uint32_t appendSetMode(Transaction& transaction, std::uint8_t opcode, std::uint16_t mode, std::uint16_t* kept);
std::uint32_t appendGetStatus(Transaction& transaction, std::uint8_t opcode, std::uint16_t* status);
std::uint32_t appendSetPreload(Transaction& transaction, std::uint8_t opcode, std::uint32_t value, std::uint32_t* kept);
// Opcode base + 5 when timestamp is null, else base + 6 with both items through scratch.
std::uint32_t appendGetCounts(Transaction& transaction, std::uint8_t opcodeBase, std::uint32_t* counts,
                              std::uint16_t* timestamp);
std::uint32_t appendSetCommonControl(Transaction& transaction, std::uint16_t word, std::uint16_t* kept);
// Delivers the kept word split into its gate field and timestamp unit code.
std::uint32_t appendGetCommonControl(Transaction& transaction, const std::uint16_t* kept, std::uint16_t* gateTime,
                                     std::uint8_t* timestampRes);
// Delivers a kept 16-bit mode or 32-bit preload at completion; sends nothing.
std::uint32_t appendStateRead(Transaction& transaction, const std::uint16_t* kept, std::uint16_t* destination);
std::uint32_t appendStateRead(Transaction& transaction, const std::uint32_t* kept, std::uint32_t* destination);

// Appends the mode sequence of a shortcut on channel: mode without bit 15,
// mode with bit 15, then a preload trigger (after preload 0 set to 0 when
// zeroPreloadFirst). opcodeBase is the channel's (0 for the 7768).
std::uint32_t appendModeSequence(Transaction& transaction, std::uint8_t opcodeBase, ChannelFields fields,
                                 std::uint16_t mode, bool zeroPreloadFirst);

}  // namespace q77::modules::counter
