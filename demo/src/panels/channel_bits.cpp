/*
 * Maps a channel number to a byte and a mask for reading or changing one bit. Nothing checks n: it
 * must be from 0 to 8 * image.size() - 1.
 */
#include "panels/channel_bits.h"

#include <algorithm>

namespace channel_bits {

namespace {
std::size_t byteOf(int n) { return static_cast<std::size_t>(n / 8); }
std::uint8_t maskOf(int n) { return static_cast<std::uint8_t>(1u << (n % 8)); }
}  // namespace

bool get(std::span<const std::uint8_t> image, int n) { return (image[byteOf(n)] & maskOf(n)) != 0; }

void set(std::span<std::uint8_t> image, int n, bool on) {
  std::uint8_t& byte = image[byteOf(n)];
  // Channel 10 is byte 1, mask 0x04; its neighbours keep their state.
  byte = static_cast<std::uint8_t>(on ? byte | maskOf(n) : byte & ~maskOf(n));
}

void fill(std::span<std::uint8_t> image, std::uint8_t value) { std::fill(image.begin(), image.end(), value); }

}  // namespace channel_bits
