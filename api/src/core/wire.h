// Facts of the datagrams between the library and an MM, in one place: sizes
// and limits, the MM's ports, the bits of the first byte and the opcodes every
// module and the MM understand. The builder, the response check, the actions
// and the network reset all read them from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "q7700.h"

namespace q77::wire {

// ---- Sizes and limits
inline constexpr std::size_t kDatagramBytes = 1440;      // any command or response fits one datagram
inline constexpr std::size_t kMaxCommandBytes = 1024;    // a transaction's command frames together
inline constexpr std::size_t kMaxResponseBytes = 1024;   // a transaction's response frames together
inline constexpr std::size_t kMaxFrameBytes = 254;       // one command frame, header included
inline constexpr std::size_t kFrameHeaderBytes = 2;      // command frame: port, length
inline constexpr std::size_t kResponseHeaderBytes = 3;   // response frame: port, length, status
inline constexpr std::size_t kMaxArgumentBytes = 255;    // of one command

// ---- Ports
inline constexpr std::uint8_t kMmPort = Q77_MM_PORT;     // the MM's own frame port
inline constexpr std::uint16_t kFirstMmUdpPort = 10000;  // channel c goes to UDP port 10000 + c

// ---- The first byte of a datagram: a frame's port, with the sequence number in bits 4..6
inline constexpr std::uint8_t kSequenceBits = 0x70;
inline constexpr int kSequenceShift = 4;
inline constexpr std::uint8_t kLastSequence = 6;         // numbers run 1..6, then 1 again
inline constexpr std::uint8_t kMmFrameBit = 0x80;        // set in the MM port byte, clear in an IOM's

// ---- Opcodes every IOM and the MM understand
namespace op {
inline constexpr std::uint8_t kReset = 0xF1;
inline constexpr std::uint8_t kClearStatus = 0xF2;
inline constexpr std::uint8_t kProductId = 0xF5;
inline constexpr std::uint8_t kFirmwareVersion = 0xF6;
inline constexpr std::uint8_t kAddress = 0xF7;
inline constexpr std::uint8_t kNop = 0xFF;
// The MM's own
inline constexpr std::uint8_t kLinkStatus = 0x00;
inline constexpr std::uint8_t kInterlocks = 0x01;
inline constexpr std::uint8_t kSetWatchdog = 0xF3;
}  // namespace op

}  // namespace q77::wire
