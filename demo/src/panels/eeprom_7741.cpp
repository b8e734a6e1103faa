/*
 * Translates between the raw bytes of the EEPROM image and the texts a user reads and types. One
 * table of fields drives everything: each entry's address and width tell stored and store which
 * bytes to use, and its kind tells show and parse which conversion applies. An edit goes through
 * parse first, which yields only values in the accepted range, and then through store, which
 * checks nothing itself. store leaves the checksum byte alone, so it has to be computed again with
 * checksum after the last change.
 */
#include "panels/eeprom_7741.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace eeprom_7741 {

namespace {
constexpr double kMillion = 1e6;
// The temperature offsets are shown as value × 10 / 32767 / 0.01 and typed
// back as text × 0.01 × 32768 / 10: the two scales differ, which is why an
// untouched offset is never parsed back.
constexpr double kTrefShownPerCount = 10.0 / 32767 / 0.01;
// An offset of 100 counts, for example, shows as "3.1" (3.05 rounded), and 3.1 typed back gives
// 101.6, stored as 102.
constexpr double kTrefCountsPerTyped = 0.01 * 32768 / 10;

// Numbers are typed with a decimal point and no group separators.
const QLocale& typing() {
  // The C locale makes the accepted texts independent of the system's settings. With group
  // separators rejected, "9,8" is refused rather than read as 98.
  static const QLocale locale = [] {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return c;
  }();
  return locale;
}

std::optional<double> number(const QString& text) {
  bool ok = false;
  const double v = typing().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> integer(const QString& text) {
  bool ok = false;
  const int v = typing().toInt(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  return v;
}

// Nearest integer, halves to the even neighbour; nothing beyond 32 bits.
std::optional<std::int32_t> roundToInt(double v) {
  const double r = std::nearbyint(v);
  // Written as a negated range test so that NaN fails it too. A huge typed number can still become
  // infinite when it is scaled, and converting a value outside 32 bits to an integer would be
  // undefined.
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
    return std::nullopt;
  return static_cast<std::int32_t>(r);
}

// "#0.#": at least one integer digit, at most one decimal, no trailing zero.
QString oneDecimal(double v) {
  QString text = QString::number(v, 'f', 1);
  if (text.endsWith(QLatin1String(".0"))) text.chop(2);
  // A small negative value such as -0.04 formats as "-0.0" and is cut to "-0", which should read
  // as plain zero.
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

// The general decimal format: as many digits as the value needs to read back.
QString general(double v) { return QString::number(v, 'g', 15); }

std::vector<Field> makeFields() {
  // The DAC count has to stay the first entry, because Frm7741::resetControls takes it from the
  // first field box.
  std::vector<Field> all{
      {"TxtDacCount", -1, "Dac Count", 0, 1, Kind::DacCount, 0, 8},
      {"TxtEEadc10V", -1, "10V std", 12, 4, Kind::Millionths, 9800000, 10200000},
      {"TxtEEadc100mV", -1, "100mV std", 16, 4, Kind::Millionths, 98000, 102000},
  };
  static const std::array<const char*, kDacs> offsetLabels{"Dac 0 Offset", "Dac 1 Offset", "Dac 2 Offset",
                                                           "Dac 3 Offset", "Dac 4 Offset", "Dac 5 Offset",
                                                           "Dac 6 Offset", "Dac 7 Offset"};
  static const std::array<const char*, kDacs> scalarLabels{"Dac 0 Scalar", "Dac 1 Scalar", "Dac 2 Scalar",
                                                           "Dac 3 Scalar", "Dac 4 Scalar", "Dac 5 Scalar",
                                                           "Dac 6 Scalar", "Dac 7 Scalar"};
  static const std::array<const char*, kTrefs> trefLabels{"Tref 0", "Tref 1", "Tref 2", "Tref 3",
                                                          "Tref 4", "Tref 5", "Tref 6", "Tref 7"};
  // Each DAC takes six bytes, a 2-byte offset followed by a 4-byte scalar. DAC 7 thus has its
  // offset at 62 and its scalar at 64 to 67, and the Tref offsets follow from 68 to 83, right up
  // to the checksum at 84.
  for (int i = 0; i < kDacs; ++i) {
    const auto at = static_cast<std::size_t>(i);
    all.push_back({"TxtEEdacOffset", i, offsetLabels[at], 20 + 6 * i, 2, Kind::Counts, -40, 40});
    all.push_back({"TxtEEdacScalar", i, scalarLabels[at], 22 + 6 * i, 4, Kind::Millionths, 900000, 1100000});
  }
  for (int j = 0; j < kTrefs; ++j)
    all.push_back({"TxtEEtrefOffset", j, trefLabels[static_cast<std::size_t>(j)], 68 + 2 * j, 2, Kind::TrefOffset,
                   -275, 275});
  return all;
}
}  // namespace

std::uint8_t checksum(const Image& image) {
  unsigned sum = 0;
  // The checksum byte is left out of the sum, so the result does not depend on the old checksum
  // still in the image.
  for (int a = 0; a < kChecksumAddress; ++a) sum += image[static_cast<std::size_t>(a)];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

const std::vector<Field>& fields() {
  static const std::vector<Field> all = makeFields();
  return all;
}

std::int32_t stored(const Field& field, const Image& image) {
  std::uint32_t bits = 0;
  for (int b = 0; b < field.width; ++b)
    bits |= static_cast<std::uint32_t>(image[static_cast<std::size_t>(field.address + b)]) << (8 * b);
  // The DAC count returns before the sign conversion below, so a byte of 200 stays 200 instead of
  // becoming -56. A narrower signed field needs that conversion: the bytes D8 FF make 0xFFD8,
  // which as 16 bits is -40.
  if (field.kind == Kind::DacCount || field.width == 4) return static_cast<std::int32_t>(bits);
  return field.width == 2 ? static_cast<std::int16_t>(bits) : static_cast<std::int8_t>(bits);
}

void store(const Field& field, std::int32_t value, Image& image) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Writes the lowest byte first and drops the bits above the field's width: -40 in two bytes
  // becomes D8 FF.
  for (int b = 0; b < field.width; ++b)
    image[static_cast<std::size_t>(field.address + b)] = static_cast<std::uint8_t>(bits >> (8 * b));
}

QString show(const Field& field, const Image& image) {
  const std::int32_t v = stored(field, image);
  switch (field.kind) {
    case Kind::Millionths: return general(v / kMillion);
    case Kind::TrefOffset: return oneDecimal(v * kTrefShownPerCount);
    case Kind::DacCount:
    case Kind::Counts: break;
  }
  return QString::number(v);
}

std::optional<std::int32_t> parse(const Field& field, const QString& text) {
  std::optional<std::int32_t> v;
  switch (field.kind) {
    case Kind::DacCount:
    case Kind::Counts: v = integer(text); break;
    case Kind::Millionths:
      if (const auto typed = number(text)) v = roundToInt(*typed * kMillion);
      break;
    case Kind::TrefOffset:
      if (const auto typed = number(text)) v = roundToInt(*typed * kTrefCountsPerTyped);
      break;
  }
  // The limits apply to the stored value after scaling and rounding, not to the typed number:
  // "9.8" for the 10V standard becomes 9800000, which is just accepted.
  if (!v || *v < field.min || *v > field.max) return std::nullopt;
  if (field.kind == Kind::DacCount && *v != 0 && *v != 4 && *v != 8) return std::nullopt;
  return v;
}

QString accepted(const Field& field) {
  switch (field.kind) {
    case Kind::DacCount: return QStringLiteral("0, 4 or 8");
    case Kind::Millionths:
      return QStringLiteral("%1 to %2").arg(general(field.min / kMillion), general(field.max / kMillion));
    case Kind::Counts: return QStringLiteral("an integer from %1 to %2").arg(field.min).arg(field.max);
    case Kind::TrefOffset: {
      // The widest one-decimal texts whose stored values stay in range.
      const double limit = std::floor((field.max + 0.5) / kTrefCountsPerTyped * 10) / 10;
      // With a maximum of 275 the limit is 275.5 / 32.768 = 8.407, cut down to 8.4; 8.5 would give
      // 279 and be refused. The lower end is the mirrored upper one, so this text holds only while
      // the field's range is symmetric.
      return QStringLiteral("%1 to %2").arg(oneDecimal(-limit), oneDecimal(limit));
    }
  }
  return {};
}

}  // namespace eeprom_7741
