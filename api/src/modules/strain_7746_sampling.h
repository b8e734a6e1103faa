// The sampling that registering a zero, span or tare shares: the mean
// fraction of a number of new conversions of one channel, polled one
// transaction at a time.
#pragma once

#include <cstdint>

#include "modules/strain_7746.h"

namespace q77::modules::strain7746 {

// How long the sampling waits for a channel's next conversion before it gives
// up with Q77_ERR_TIMEOUT: the longer of Q77_7746_STALL_MIN_MS and
// Q77_7746_STALL_TIMEOUTS poll time-outs.
std::int64_t stallBoundMs(std::int32_t timeoutMs);

struct SampleMean {
  std::uint32_t status = 0;  // 0, or why there is no mean
  double mean = 0.0;
  Iom7746State* state = nullptr;  // the channel's port, once the checks have passed
};

// Checks hbd (0xD01), port (0xD02), model (0x700), channel (0xD04) and
// sampleCount (0xD05) in this order, then polls until sampleCount new
// conversions arrived. A failed poll, a sample out of range (0xC01 above, 0xC02
// below) or a channel without a new conversion within stallBoundMs (0xA00) ends it.
SampleMean sampleMean(std::uint32_t hbd, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t channel,
                      std::uint32_t sampleCount);

}  // namespace q77::modules::strain7746
