// Byte-level facts of the COM port channels (UDP 10001..10004) as the MM
// sees them; the simulator's own copy, like wire.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q7700sim::comwire {

namespace op {
constexpr std::uint8_t kSetMode = 0x00;
constexpr std::uint8_t kSend = 0x01;
constexpr std::uint8_t kReceive = 0x02;
constexpr std::uint8_t kClearFlags = 0x03;
constexpr std::uint8_t kOpen = 0x04;
constexpr std::uint8_t kClose = 0x05;
constexpr std::uint8_t kFlush = 0x06;
constexpr std::uint8_t kRxCount = 0x07;
constexpr std::uint8_t kTxCount = 0x08;
constexpr std::uint8_t kStartBreak = 0x09;
constexpr std::uint8_t kEndBreak = 0x0A;
constexpr std::uint8_t kSetBreakChar = 0x0B;
}  // namespace op

// Byte 0 of a command: opcode in bits 0..3 (bit 7 clear), sequence in 4..6.
constexpr std::uint8_t kOpcodeBits = 0x8F;
constexpr std::uint8_t kSequenceBits = 0x70;

// COM status byte.
constexpr std::uint8_t kOpen = 0x01;
constexpr std::uint8_t kOverrun = 0x02;
constexpr std::uint8_t kParity = 0x04;
constexpr std::uint8_t kFraming = 0x08;
constexpr std::uint8_t kErrorFlags = kOverrun | kParity | kFraming;
constexpr std::uint8_t kRejected = 0x80;

// Longest datagram either way: a send of 1023 bytes plus its opcode, and a
// receive answer of the status byte plus 1023 bytes.
constexpr std::size_t kMaxDatagram = 1024;

}  // namespace q7700sim::comwire
