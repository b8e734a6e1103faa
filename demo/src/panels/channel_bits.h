// Channel images: channel n is bit (n mod 8) of byte (n div 8), bit 0 the
// least significant. Used for outputs, inputs and mode masks alike.
#pragma once

#include <cstdint>
#include <span>

namespace channel_bits {

bool get(std::span<const std::uint8_t> image, int n);
void set(std::span<std::uint8_t> image, int n, bool on);
void fill(std::span<std::uint8_t> image, std::uint8_t value);

}  // namespace channel_bits
