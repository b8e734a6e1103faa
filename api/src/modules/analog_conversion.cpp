// The analog family's conversions: the table of input types, readings to
// volts or temperatures, volts to DAC codes, and the scales and cold-junction
// temperatures the calibration readings give.
#include <cmath>

#include "modules/analog.h"
#include "thermocouple_reference.h"

namespace q77::modules::analog {

namespace {

const ThermocoupleTable* table(int index) { return &kThermocoupleTables[index]; }

double scaleOf(double reference, std::int16_t zero, std::int16_t ref) {
  const std::int32_t span = ref - zero;
  return span == 0 ? 0.0 : reference / span;
}

}  // namespace

const AinTypeInfo kAinTypeInfo[kTypeCount] = {
    {"Binary LG", Range::Volts10, 0, 3276.8, nullptr, -1},
    {"Binary HG", Range::Millivolts100, 1, 3276.8, nullptr, -1},
    {"10V range", Range::Volts10, 0, 1.0, nullptr, -1},
    {"100mV range", Range::Millivolts100, 1, 1.0, nullptr, -1},
    {"B thermocouple", Range::Millivolts100, 1, 1.0, table(0), 0},
    {"C thermocouple", Range::Millivolts100, 1, 1.0, table(1), 1},
    {"E thermocouple", Range::Millivolts100, 1, 1.0, table(2), 2},
    {"J thermocouple", Range::Millivolts100, 1, 1.0, table(3), 3},
    {"K thermocouple", Range::Millivolts100, 1, 1.0, table(4), 4},
    {"N thermocouple", Range::Millivolts100, 1, 1.0, table(5), 5},
    {"R thermocouple", Range::Millivolts100, 1, 1.0, table(6), 6},
    {"S thermocouple", Range::Millivolts100, 1, 1.0, table(7), 7},
    {"T thermocouple", Range::Millivolts100, 1, 1.0, table(8), 8},
};

double convertInput(const Iom7741State& state, int channel, std::int16_t raw) {
  const AinTypeInfo& info = kAinTypeInfo[state.AinTypes[channel]];
  const bool tenVolts = info.range == Range::Volts10;
  const std::int32_t counts = raw - (tenVolts ? state.CalZero10V : state.CalZero100mV);
  const double volts = counts * (tenVolts ? state.Scale10V : state.Scale100mV) * info.multiplier;
  if (info.thermocouple == nullptr) return volts;
  double celsius;
  if (state.CjcExact[channel]) {
    const double junctionVolts =
        thermocouple::emfMillivolts(thermocouple::kFunctions[info.thermocoupleIndex], state.CjTemp[channel]) / 1000.0;
    celsius = thermocoupleLookup(*info.thermocouple, volts + junctionVolts);
  } else {
    celsius = thermocoupleLookup(*info.thermocouple, volts) + state.CjTemp[channel];
  }
  return state.TempUnits != 0 ? celsius * 1.8 + 32.0 : celsius;
}

std::int16_t dacCode(const Iom7741State& state, std::uint8_t channel, double volts) {
  const DacCalibration& cal = state.DacCal[channel];
  const double x = volts * kCountsPerVolt * cal.DacScalar + cal.DacOffset;
  if (x < -32768.0) return -32768;
  if (x > 32767.0) return 32767;
  return static_cast<std::int16_t>(x);
}

void recompute(Iom7741State& state) {
  state.Scale10V = scaleOf(state.AdcRef10V, state.CalZero10V, state.CalRef10V);
  state.Scale100mV = scaleOf(state.AdcRef100mV, state.CalZero100mV, state.CalRef100mV);
  double sensor[kMaxCjSensors] = {};
  for (int j = 0; j < state.CjSensorCount; ++j) {
    const std::int32_t counts = state.CjRaw[j] - state.CjOffset[j] - state.CalZero10V;
    sensor[j] = counts * state.Scale10V * 100.0;  // 10 mV per degC
  }
  const int channelsPerSensor = kInputs / state.CjSensorCount;
  for (int c = 0; c < kInputs; ++c) state.CjTemp[c] = sensor[c / channelsPerSensor];
}

}  // namespace q77::modules::analog
