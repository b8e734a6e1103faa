// Byte-level facts of the frame protocol on UDP port 10000, as the devices
// see them. The simulator keeps its own copy on purpose: it never shares wire
// code with the library it is there to check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q7700sim::wire {

constexpr std::uint16_t kFramePort = 10000;
constexpr std::uint16_t kFirstComPort = 10001;
constexpr int kComPortCount = 4;

constexpr int kIomPortCount = 16;
constexpr std::uint8_t kMmPort = 0xFF;
constexpr int kMmModel = 7705;

// The MM's receive buffer: anything longer is not a command datagram.
constexpr std::size_t kMaxCommandDatagram = 1024;
constexpr std::size_t kCommandHeader = 2;   // port, length
constexpr std::size_t kResponseHeader = 3;  // port, length, status
constexpr std::size_t kMinFrame = 3;
constexpr std::size_t kMaxFrame = 254;

// The first byte of a datagram carries the sequence number in bits 4 to 6.
constexpr std::uint8_t kSequenceBits = 0x70;
constexpr std::uint8_t kPortBitsOfFirstByte = 0x8F;

// Status byte.
constexpr std::uint8_t kStatusReset = 0x80;
constexpr std::uint8_t kStatusCommError = 0x40;

// Opcodes every IOM and the MM understand, and those only the MM has.
namespace op {
constexpr std::uint8_t kLinkStatus = 0x00;  // MM only
constexpr std::uint8_t kInterlocks = 0x01;  // MM only
constexpr std::uint8_t kReset = 0xF1;
constexpr std::uint8_t kClearStatus = 0xF2;
constexpr std::uint8_t kWatchdog = 0xF3;    // MM only
constexpr std::uint8_t kProductId = 0xF5;
constexpr std::uint8_t kFirmware = 0xF6;
constexpr std::uint8_t kAddress = 0xF7;
constexpr std::uint8_t kNop = 0xFF;
}  // namespace op

}  // namespace q7700sim::wire
