// The calibration EEPROM of the 7741 as its panel edits it: the 85-byte
// image, its checksum, and the fields shown in text boxes with their
// conversions between stored numbers and texts and the values the driver
// accepts when it registers the module.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace eeprom_7741 {

inline constexpr int kImageBytes = 85;
inline constexpr int kChecksumAddress = 84;
inline constexpr int kDacs = 8;
inline constexpr int kTrefs = 8;
using Image = std::array<std::uint8_t, kImageBytes>;

// The sum of bytes 0..83 modulo 256.
std::uint8_t checksum(const Image& image);

enum class Kind {
  DacCount,    // one unsigned byte: 0, 4 or 8
  Millionths,  // shown as value / 1 000 000 (references in volts, DAC scalars)
  Counts,      // a signed integer shown as it is (DAC offsets)
  TrefOffset,  // ADC counts, shown scaled as "#0.#"
};

struct Field {
  const char* control;  // the text box's name
  int index;            // its index in the control array, or -1
  const char* label;    // how the panel names it, "Dac 3 Offset"
  int address;
  int width;  // bytes, little-endian
  Kind kind;
  std::int32_t min, max;  // accepted stored values, bounds included
};

// Every edited field, in the order of their addresses.
const std::vector<Field>& fields();

// The stored value: the little-endian signed integer of the field's width
// (the DAC count unsigned).
std::int32_t stored(const Field& field, const Image& image);
void store(const Field& field, std::int32_t value, Image& image);

// What the field's text box shows for the image.
QString show(const Field& field, const Image& image);
// The stored value a text means, or nothing when the text is not a number of
// the field's kind or its value is outside the accepted range.
std::optional<std::int32_t> parse(const Field& field, const QString& text);
// The accepted range in the text box's units, "-40 to 40".
QString accepted(const Field& field);

}  // namespace eeprom_7741
