// What every answer of the MM on UDP port 10000 must be, checked by the
// robustness test and the frame fuzz target alike.
#pragma once

#include <cstddef>

#include "q7700sim/simulator.h"

namespace q7700sim {

// True when answer splits exactly into frames of length 3..254.
inline bool wellFormed(const Bytes& answer) {
  std::size_t at = 0;
  while (at < answer.size()) {
    if (answer.size() - at < 3) return false;
    const std::size_t length = answer[at + 1];
    if (length < 3 || length > 254 || length > answer.size() - at) return false;
    at += length;
  }
  return true;
}

}  // namespace q7700sim
