// The small types every simulated device speaks in: bytes, and the shape of
// one opcode in a command frame.
#pragma once

#include <cstdint>

#include "q7700sim/bytes.h"

namespace q7700sim {

struct OpcodeShape {
  std::uint8_t argBytes = 0;
  std::uint8_t responseBytes = 0;
  bool answered = true;      // false: the command alone makes no response frame (a reset)
  bool endsDatagram = false;  // the device goes away after it (an MM reset): the rest is dropped, nothing goes back
};

}  // namespace q7700sim
