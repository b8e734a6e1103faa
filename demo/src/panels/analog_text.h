// The texts of the analog panel (7741): readings by input type, output
// volts, reference words and temperatures, and the noise statistic.
#pragma once

#include <QString>

#include <cstdint>

namespace analog_text {

// Input type codes of the list of every input's type box.
inline constexpr int kBinaryHighGain = 1;
inline constexpr int k10VRange = 2;
inline constexpr int k100mVRange = 3;
inline constexpr int kFirstThermocouple = 4;
inline constexpr int kTypeCount = 13;
// The list's texts, by type code.
QString typeName(int code);

// "0x" and the last four upper-case hexadecimal digits of value rounded to an
// integer (halves to even): 65535 and -1 both give 0xFFFF, 15 gives 0x000F.
QString hex4(double value);

// A reading shown by its channel's input type: binary as hex4, the 10 V range
// as "1.235 V", the 100 mV range as "0.04250 V", a thermocouple as "500.0 C"
// (or "F").
QString reading(int typeCode, double value, bool celsius);

// An output's volts read back, "4.99993".
QString outputVolts(double volts);

// A reference-temperature sensor: "--- " for a missing reading (word 0), else
// "25.3C" (or "F", the degrees converted).
QString refTemp(std::int16_t word, double celsius, bool inCelsius);

// The noise labels: the probable error's first four characters in general
// format, the mean's first five with five decimals, a value rounded to an
// integer.
QString stdDev(double value);
QString mean(double value);
QString rounded(double value);

}  // namespace analog_text
