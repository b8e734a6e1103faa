/*
 * Turns raw register values into the texts of the MM panel. For error flags, the type label's text
 * picks a table of eight bit names, and the set bits are then written out line by line. The
 * functions keep no state.
 */
#include "shell/mm_panel_text.h"

#include <array>

namespace mm_text {
namespace {

using FlagNames = std::array<const char*, 8>;  // names of bits 0x80 down to 0x01

constexpr FlagNames kAnalog{"reset", "cerr", "?", "calerr", "?", "?", "?", "?"};
constexpr FlagNames kDigital{"reset", "cerr", "?", "?", "?", "?", "?", "stream"};
constexpr FlagNames kStrainGauge{"reset", "cerr", "?", "?", "?", "eeprom", "underflow", "overflow"};
constexpr FlagNames kRelay{"reset", "cerr", "?", "?", "?", "?", "driver", "stream"};

// The label must match exactly; other text gives null, which DescribeErrFlags turns into an empty
// string.
const FlagNames* namesFor(const QString& typeText) {
  if (typeText == QLatin1String("7741")) return &kAnalog;
  if (typeText == QLatin1String("7723") || typeText == QLatin1String("7727") || typeText == QLatin1String("7729"))
    return &kDigital;
  if (typeText == QLatin1String("7746")) return &kStrainGauge;
  if (typeText == QLatin1String("7785")) return &kRelay;
  return nullptr;
}

QString FormatErrFlags(const FlagNames& names, std::uint8_t flags) {
  QString text;
  for (int i = 0; i < 8; ++i) {
    const unsigned bit = 0x80u >> i;
    // For "7723", flags 0x81 give "0x80 = reset" and "0x01 = stream". A set bit named "?" still
    // gets its line.
    if ((flags & bit) == 0) continue;
    text += QStringLiteral("0x%1 = ").arg(bit, 2, 16, QLatin1Char('0'));
    text += QLatin1String(names[static_cast<std::size_t>(i)]);
    text += QStringLiteral("\r\n");
  }
  return text;
}

}  // namespace

QString FormatVersion(std::int16_t reg) {
  // The minor part is printed in decimal: 0x010C reads "1.12".
  return QStringLiteral("%1.%2").arg(reg / 256).arg(reg & 255, 2, 10, QLatin1Char('0'));
}

QString networkTimeout(int tenths) {
  if (tenths <= 0) return QStringLiteral("disabled");
  // "###.0": no leading zero before the point.
  const int whole = tenths / 10;
  return (whole > 0 ? QString::number(whole) : QString()) + QLatin1Char('.') + QString::number(tenths % 10);
}

QString DescribeErrFlags(const QString& typeText, std::uint8_t flags) {
  const FlagNames* names = namesFor(typeText);
  return names != nullptr ? FormatErrFlags(*names, flags) : QString();
}

QString errFlagsMessage(const QString& typeText, std::uint8_t flags) {
  // The hint is appended even when the description is empty.
  return DescribeErrFlags(typeText, flags) + QStringLiteral("\r\nRight-click on IOM port to clear");
}

}  // namespace mm_text
