// Texts the MM panel shows: firmware versions, the network timeout and the
// description of an IOM's error flags.
#pragma once

#include <QString>

#include <cstdint>

namespace mm_text {

// Major in the high byte, minor in the low byte: 0x0105 reads "1.05".
QString FormatVersion(std::int16_t reg);

// Watchdog interval in tenths of a second: 5 reads ".5", 100 "10.0", 0 "disabled".
QString networkTimeout(int tenths);

// One line per set flag, from 0x80 down, named for the module shown by the
// type label text; empty for a type without a flag table.
QString DescribeErrFlags(const QString& typeText, std::uint8_t flags);

// The text of the "IOM Error Flags:" message.
QString errFlagsMessage(const QString& typeText, std::uint8_t flags);

}  // namespace mm_text
