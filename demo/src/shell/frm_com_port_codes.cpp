/*
 * Stateless conversions between the terminal's settings, the bytes the MM takes, and the results
 * and text that come back.
 */
#include "shell/frm_com_port_codes.h"

namespace com_codes {

namespace {
constexpr std::uint32_t kFirstFailureCode = 0x100;
constexpr std::uint32_t kRejectedBits = ~std::uint32_t{0x7F};
constexpr std::uint8_t kPortBits = 0x1F;
constexpr std::uint8_t kXonXoff = 32;
}  // namespace

std::uint8_t modeByte(int phy, int parity, int stop, int data, bool xonXoff) {
  // The values occupy separate bits, so adding them equals combining them: 128 + 24 + 4 + 3 + 32 =
  // 191 for half duplex, even, 2 stop bits, 8 data bits and Xon/Xoff.
  return static_cast<std::uint8_t>(phy + parity + stop + data + (xonXoff ? kXonXoff : 0));
}

std::uint8_t ledByte(bool onError, bool onReceive, bool onSend) {
  return static_cast<std::uint8_t>((onError ? 2 : 0) | (onReceive ? 4 : 0) | (onSend ? 8 : 0));
}

bool rejected(std::int32_t result) { return (static_cast<std::uint32_t>(result) & kRejectedBits) != 0; }

std::uint8_t portBits(std::int32_t result) {
  const auto value = static_cast<std::uint32_t>(result);
  return value >= kFirstFailureCode ? 0 : static_cast<std::uint8_t>(value & kPortBits);
}

QString displayText(const QString& received) {
  QString shown;
  shown.reserve(received.size());
  for (const QChar c : received) {
    // No state is kept between calls, so a CR LF split over two polls still gives one line break.
    if (c == QLatin1Char('\n')) continue;
    shown += c == QLatin1Char('\r') ? QLatin1Char('\n') : c;
  }
  return shown;
}

}  // namespace com_codes
