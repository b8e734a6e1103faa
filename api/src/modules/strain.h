// The strain family: the 7746 strain-gauge module, four bridge channels, each
// delivering a 32-bit sample word and a conversion counter. What its files
// share: the command set, the state the driver keeps in the slot, the reading
// of sample words, and the pieces of the host routines (those taking a board
// handle) that tests reach too.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "q7700.h"

namespace q77::modules::strain {

inline constexpr std::int16_t kModel = Q77_MODEL_7746;
inline constexpr int kChannels7746 = 4;

// ---- Commands
inline constexpr std::uint8_t kSetMode = 0x00;     // channel, mode word low byte first
inline constexpr std::uint8_t kReadValues = 0x01;  // answers 4 sample words (low byte first) and 4 counters
inline constexpr std::uint8_t kSetVoltages = 0x02;
inline constexpr std::uint8_t kReadEeprom = 0x0D;   // address; answers the byte
inline constexpr std::uint8_t kWriteEeprom = 0x0E;  // address, value; answers the frame alone

// ---- The state in the slot
struct Iom7746State {
  std::int32_t ConvTotal[kChannels7746];   // conversions counted by GetCalibratedValue since the mode was set
  std::uint8_t ConvCounter[kChannels7746];  // the module's conversion counters in the latest refresh
  std::uint8_t ConvSeen[kChannels7746];     // ConvCounter when GetCalibratedValue last ran for the channel
  std::int32_t RawSample[kChannels7746];    // sample words in the latest refresh
  double Offset[kChannels7746];             // zero point, as a fraction
  double Scale[kChannels7746];              // engineering units per unit of fraction
  double Tare[kChannels7746];               // in engineering units
};

// The init routine (registration and attaching alike): counters, raw samples
// and tare 0, offset 0.0, scale 1.0 on every channel. Sends nothing.
void init7746(IomSlot* slot);

// ---- Actions
// What Q77_Sched7746_GetValues appends, on a transaction the library already holds. Returns status.
std::uint32_t scheduleGetValues(Transaction& transaction, std::uint8_t port, std::int32_t* samples,
                                std::uint8_t* counters);

// ---- Sample words
// Bits 28 and 29 of a sample word: both set above the range, both clear below it.
enum class Range { Inside, Above, Below };
Range rangeOf(std::int32_t word);
// (word << 3, as a signed 32-bit value) / 2147483647: about -1..1 for a word inside the range.
double fraction(std::int32_t word);

// ---- Sampling, which registering a zero, span or tare shares
// How long the sampling waits for a channel's next conversion before it gives
// up with Q77_ERR_TIMEOUT: the longer of Q77_7746_STALL_MIN_MS and
// Q77_7746_STALL_TIMEOUTS poll time-outs.
std::int64_t stallBoundMs(std::int32_t timeoutMs);

}  // namespace q77::modules::strain
