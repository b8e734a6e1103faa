// The strain-gauge module 7746: four bridge channels, each delivering a
// 32-bit sample word and a conversion counter. This is the per-port state the
// driver keeps for it, the reading of sample words, and the lookups that the
// routines taking a board handle share.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "q7700.h"

namespace q77 {

inline constexpr int k7746Channels = 4;

// In the model-specific area of the IomSlot of each port holding a 7746.
struct Iom7746State {
  std::int32_t ConvTotal[k7746Channels];   // conversions counted by GetCalibratedValue since the mode was set
  std::uint8_t ConvCounter[k7746Channels];  // the module's conversion counters in the latest refresh
  std::uint8_t ConvSeen[k7746Channels];     // ConvCounter when GetCalibratedValue last ran for the channel
  std::int32_t RawSample[k7746Channels];    // sample words in the latest refresh
  double Offset[k7746Channels];             // zero point, as a fraction
  double Scale[k7746Channels];              // engineering units per unit of fraction
  double Tare[k7746Channels];               // in engineering units
};

}  // namespace q77

namespace q77::modules::strain7746 {

inline constexpr std::int16_t kModel = Q77_MODEL_7746;

// The module's opcodes.
inline constexpr std::uint8_t kSetMode = 0x00;     // channel, mode word low byte first
inline constexpr std::uint8_t kReadValues = 0x01;  // answers 4 sample words (low byte first) and 4 counters
inline constexpr std::uint8_t kSetVoltages = 0x02;
inline constexpr std::uint8_t kReadEeprom = 0x0D;   // address; answers the byte
inline constexpr std::uint8_t kWriteEeprom = 0x0E;  // address, value; answers the frame alone

// Bits 28 and 29 of a sample word: both set above the range, both clear below it.
enum class Range { Inside, Above, Below };
Range rangeOf(std::int32_t word);
// (word << 3, as a signed 32-bit value) / 2147483647: about -1..1 for a word inside the range.
double fraction(std::int32_t word);

// The registration hook: counters, raw samples and tare 0, offset 0.0, scale 1.0 on every channel.
void initSlot(IomSlot* slot);

Iom7746State& stateOf(IomSlot& slot);

// What Q77_Sched7746_GetValues appends, on a transaction the library already holds. Returns status.
std::uint32_t scheduleGetValues(Transaction& transaction, std::uint8_t port, std::int32_t* samples,
                                std::uint8_t* counters);

// What a routine taking a board handle works on: the session and the port's
// state, or the status of the first failed check (bad hbd 0xD01, port above
// 15 0xD02, no 7746 at the port 0x700, channel above 3 0xD04).
struct Target {
  std::uint32_t status = 0;
  MmSession* session = nullptr;
  Iom7746State* state = nullptr;
};
Target findTarget(std::uint32_t hbd, std::uint8_t port, std::uint8_t channel);

}  // namespace q77::modules::strain7746
