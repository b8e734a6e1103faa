/*
 * Turns raw numbers of the analog panel into label texts, with the input type code choosing the
 * format. The functions keep no state and do not check their values, apart from the guard in
 * hex4(). reading() takes its value already in the unit shown, while refTemp() converts from
 * Celsius itself.
 */
#include "panels/analog_text.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace analog_text {

namespace {
constexpr double kFahrenheitPerCelsius = 1.8;
constexpr double kFahrenheitAtZero = 32;

// At least one integer digit and exactly this many decimals ("##0.000").
QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }
QString degrees(bool celsius) { return celsius ? QStringLiteral("C") : QStringLiteral("F"); }
}  // namespace

QString typeName(int code) {
  static const QStringList names{
      QStringLiteral("Binary LG"),      QStringLiteral("Binary HG"),      QStringLiteral("10V range"),
      QStringLiteral("100mV range"),    QStringLiteral("B thermocouple"), QStringLiteral("C thermocouple"),
      QStringLiteral("E thermocouple"), QStringLiteral("J thermocouple"), QStringLiteral("K thermocouple"),
      QStringLiteral("N thermocouple"), QStringLiteral("R thermocouple"), QStringLiteral("S thermocouple"),
      QStringLiteral("T thermocouple")};
  // value() gives an empty text for a code outside the list, where operator[] would need a valid
  // index.
  return names.value(code);
}

QString hex4(double value) {
  // A reading beyond 64 bits keeps no meaningful low digits; such a value is
  // not a reading of the module anyway.
  const double whole = std::nearbyint(value);
  // Casting NaN, an infinity or a value beyond 64 bits to an integer is undefined, so these become
  // 0 and show as 0x0000.
  const auto bits = std::isfinite(whole) && std::fabs(whole) < 9.0e18 ? static_cast<std::int64_t>(whole) : 0;
  return QStringLiteral("0x") + QString::number(bits & 0xFFFF, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

QString reading(int typeCode, double value, bool celsius) {
  if (typeCode <= kBinaryHighGain) return hex4(value);
  if (typeCode == k10VRange) return fixed(value, 3) + QStringLiteral(" V");
  if (typeCode == k100mVRange) return fixed(value, 5) + QStringLiteral(" V");
  // Any code above the 100 mV range lands here; celsius picks only the letter.
  return fixed(value, 1) + QLatin1Char(' ') + degrees(celsius);
}

QString outputVolts(double volts) { return fixed(volts, 5); }

QString refTemp(std::int16_t word, double celsius, bool inCelsius) {
  if (word == 0) return QStringLiteral("--- ");
  // 25.3 C gives 25.3 * 1.8 + 32 = 77.54, shown as "77.5F".
  const double shown = inCelsius ? celsius : celsius * kFahrenheitPerCelsius + kFahrenheitAtZero;
  return fixed(shown, 1) + degrees(inCelsius);
}

QString stdDev(double value) { return QString::number(value, 'G', 15).left(4); }
// The cut truncates: 12.34987 becomes "12.34".
QString mean(double value) { return fixed(value, 5).left(5); }
QString rounded(double value) { return fixed(std::nearbyint(value), 0); }

}  // namespace analog_text
