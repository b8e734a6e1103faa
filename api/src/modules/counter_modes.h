// The mode words of the counter mode shortcuts (7762 and 7768 alike) and the
// sequence that applies one: the word with bit 15 clear, the same word with
// bit 15 set, then a preload trigger. A flag counts as set when non-zero.
#pragma once

#include <cstdint>

namespace q77::modules::counters {

constexpr std::uint16_t flag(std::uint16_t value, std::uint16_t bits) { return value != 0 ? bits : 0; }

constexpr std::uint16_t encoderMode(std::uint16_t xPolarity, std::uint16_t xPreload, std::uint16_t clockMode) {
  // The clock mode is shifted as given: bits above the field reach the fields beside it.
  return static_cast<std::uint16_t>(flag(xPolarity, 0x1000) | flag(xPreload, 0x0400) | (clockMode << 4));
}
constexpr std::uint16_t pulseGenMode(std::uint16_t xPolarity, std::uint16_t xPreload, std::uint16_t outPolarity) {
  return static_cast<std::uint16_t>((outPolarity != 0 ? 0x40F8 : 0x4078) | flag(xPolarity, 0x1000) |
                                    flag(xPreload, 0x0400));
}
constexpr std::uint16_t pwmGenMode(std::uint16_t outPolarity) { return outPolarity != 0 ? 0x28F2 : 0x2872; }
// Set gives an active-high index, the opposite of the period measurement's flag.
constexpr std::uint16_t pulseMeasMode(std::uint16_t xActiveHigh) { return xActiveHigh != 0 ? 0x0774 : 0x1774; }
constexpr std::uint16_t periodMeasMode(std::uint16_t xPolarity) { return xPolarity != 0 ? 0x1770 : 0x0770; }
constexpr std::uint16_t freqMeasMode(std::uint16_t xSource) { return xSource != 0 ? 0x0741 : 0x0740; }

inline constexpr std::uint8_t kPreloadTrigger = 0x01;  // control register bit 0

// Runs setMode(M without bit 15), setMode(M with bit 15), setControlReg(1); returns the last.
template <class SetMode, class SetControlReg>
std::uint32_t applyMode(std::uint16_t mode, SetMode setMode, SetControlReg setControlReg) {
  setMode(static_cast<std::uint16_t>(mode & 0x7FFF));
  setMode(static_cast<std::uint16_t>(mode | 0x8000));
  return setControlReg(kPreloadTrigger);
}

}  // namespace q77::modules::counters
