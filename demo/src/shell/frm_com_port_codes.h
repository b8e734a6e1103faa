// What a COM terminal sends and how it reads what comes back: the entries of
// its configuration lists with the values the MM takes, the mode and LED
// bytes built from them, the port status a COM call returns, and how received
// characters are shown.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <span>

namespace com_codes {

struct ListEntry {
  const char* text;
  int value;
};

// One configuration list: its entries in the order shown and the entry selected at load.
struct ValueList {
  std::span<const ListEntry> entries;
  int initial;
};

// Baud divisor: 230400 divided by the rate.
inline constexpr std::array<ListEntry, 9> kBaudRates{{{"300", 768},
                                                      {"600", 384},
                                                      {"1200", 192},
                                                      {"2400", 96},
                                                      {"4800", 48},
                                                      {"9600", 24},
                                                      {"19.2K", 12},
                                                      {"38.4K", 6},
                                                      {"115.2K", 2}}};
inline constexpr std::array<ListEntry, 4> kPhysicalLayers{
    {{"RS232", 0}, {"RS422", 64}, {"RS485 Half Duplex", 128}, {"RS485 Full Duplex", 192}}};
inline constexpr std::array<ListEntry, 3> kParities{{{"None", 0}, {"Odd", 8}, {"Even", 24}}};
inline constexpr std::array<ListEntry, 4> kDataBits{{{"5", 0}, {"6", 1}, {"7", 2}, {"8", 3}}};
inline constexpr std::array<ListEntry, 2> kStopBits{{{"1", 0}, {"2", 4}}};

inline constexpr ValueList kBaudRateList{kBaudRates, 5};  // 9600
inline constexpr ValueList kPhyList{kPhysicalLayers, 0};  // RS232
inline constexpr ValueList kParityList{kParities, 0};     // none
inline constexpr ValueList kDataList{kDataBits, 3};       // 8 data bits
inline constexpr ValueList kStopList{kStopBits, 0};       // 1 stop bit

// The mode byte from the values of the lists, plus Xon/Xoff flow control.
std::uint8_t modeByte(int phy, int parity, int stop, int data, bool xonXoff);
// Which events light the port's LED.
std::uint8_t ledByte(bool onError, bool onReceive, bool onSend);

// A COM call returns the port's status byte (0..0xFF) or a driver failure
// code (0x100 or more). Bits 7 and above: the call was rejected.
bool rejected(std::int32_t result);
// Bits 0..4 of the port's status byte (open, overrun, parity, framing, bit 4).
// A failure code's low byte names a port or session, not the port's flags,
// so it reads as none of them: a failed call never shows the port open.
std::uint8_t portBits(std::int32_t result);
inline constexpr std::uint8_t kOpenBit = 0x01;

// Received characters as the text box shows them: every carriage return is a
// line break and line feeds are dropped, so CR LF ends one line.
QString displayText(const QString& received);

}  // namespace com_codes
