// The analog family: the 7741 analog I/O module (16 inputs, up to 8 outputs).
// What its files share: the command set, the state the driver keeps per port,
// the table of input types, the conversions, and the appends its actions and
// its init routines both use. Every multi-byte value travels low byte first;
// responses are unpacked as they are and read as little-endian.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "modules/thermocouple_tables.h"
#include "q7700.h"

namespace q77::modules::analog {

inline constexpr std::int16_t kModel = Q77_MODEL_7741;

// ---- Commands
namespace op {
inline constexpr std::uint8_t kSetAout = 0x00;
inline constexpr std::uint8_t kGetAout = 0x01;
inline constexpr std::uint8_t kSetAinTypes = 0x02;
inline constexpr std::uint8_t kGetAinTypes = 0x03;
inline constexpr std::uint8_t kGetAins = 0x04;  // bit 0: the caller's Flag
inline constexpr std::uint8_t kGetCalData = 0x0B;
inline constexpr std::uint8_t kSetLineFreq = 0x0C;
inline constexpr std::uint8_t kReadEeprom = 0x0D;
inline constexpr std::uint8_t kWriteEeprom = 0x0E;
}  // namespace op

inline constexpr int kInputs = 16;
inline constexpr int kMaxOutputs = 8;
inline constexpr int kMaxCjSensors = 8;
inline constexpr int kMaxCalWords = 12;
inline constexpr std::uint8_t kStatusMask = 0xDF;
inline constexpr std::uint8_t kInvalidImageFlag = 0x10;  // sticky: the EEPROM image was not usable
inline constexpr double kCountsPerVolt = 3276.8;        // DAC counts per volt at scalar 1.0
inline constexpr std::int16_t kReferenceFloor = 32000;  // reference readings below this are raised to it

struct DacCalibration {
  std::int16_t DacOffset;  // DAC counts
  double DacScalar;        // gain factor, nominally 1.0
};

// ---- The state in the slot
struct Iom7741State {
  std::uint8_t AinTypes[kInputs];  // type code 0..12 per channel
  std::int32_t TempUnits;          // 0: degC, else degF
  std::int32_t CjSensorCount;      // 2 or 8
  std::int32_t CalWordCount;       // 8 or 12
  const std::int32_t* CalWordMap;  // word position of each calibration value (order of CalValue)
  std::int32_t DacCount;           // 0, 4 or 8
  double AdcRef10V;                // volts
  double AdcRef100mV;              // volts
  double CjTemp[kInputs];          // degC per input channel
  std::int16_t CalZero10V, CalRef10V, CalZero100mV, CalRef100mV;
  std::int16_t CjRaw[kMaxCjSensors];
  double Scale10V, Scale100mV;  // volts per ADC count
  DacCalibration DacCal[kMaxOutputs];
  std::int16_t CjOffset[kMaxCjSensors];  // ADC counts
  // Per channel: 1 when the cold junction's emf is added to the measured
  // voltage before the table lookup (exact), 0 when the cold-junction
  // temperature is added to the table's temperature (the default).
  std::uint8_t CjcExact[kInputs];
};

// Positions in CalWordMap.
enum CalValue : int { kZero10V, kRef10V, kZero100mV, kRef100mV, kFirstCjRaw };

enum class Range : std::uint8_t { Volts10, Millivolts100 };

struct AinTypeInfo {
  const char* label;
  Range range;
  std::uint8_t gainBit;  // 1 for the 100 mV range
  double multiplier;
  const ThermocoupleTable* thermocouple;  // null when not a thermocouple
  int thermocoupleIndex;                  // into kThermocoupleTables and the reference functions; -1 for none
};

inline constexpr int kTypeCount = 13;
extern const AinTypeInfo kAinTypeInfo[kTypeCount];

// The init routine: reads the EEPROM image, sets up the conversions and
// drives every calibrated output to 0 V.
void init7741(IomSlot* slot);
// The attach routine: reads the image and sets up the conversions as the init
// routine does, but sends nothing that changes the module.
void attach7741(IomSlot* slot);

// ---- Conversions
// Recomputes Scale10V, Scale100mV and CjTemp from the readings and references.
void recompute(Iom7741State& state);

// The value of input channel from its raw reading, as the read-inputs action delivers it.
double convertInput(const Iom7741State& state, int channel, std::int16_t raw);

// The DAC code for volts on output channel (clamped to int16, truncated toward zero).
std::int16_t dacCode(const Iom7741State& state, std::uint8_t channel, double volts);

// ---- Appends the actions and the init routines share
// Appends the set-output command on a transaction whose port is selected; NaN
// volts record 0xD03 instead. Returns status.
std::uint32_t appendSetAout(Transaction& t, const Iom7741State& state, std::uint8_t channel, double volts);
// Appends the EEPROM read of address into value on a transaction whose port is selected.
std::uint32_t appendReadEeprom(Transaction& t, std::uint8_t address, std::uint8_t* value);

}  // namespace q77::modules::analog
