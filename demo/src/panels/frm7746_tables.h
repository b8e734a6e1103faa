// The 7746 panel's lists: the oversampling rates with their mode words, and
// the bridge excitations, whose list position is the excitation code.
#pragma once

#include <array>
#include <cstdint>

namespace frm7746_tables {

struct Oversampling {
  const char* text;
  std::uint32_t modeWord;
};

constexpr std::array<Oversampling, 10> kOversampling{{
    {"3.52kHz", 0xA0100000},
    {"1.76kHz", 0xA0200000},
    {"880Hz", 0xA0300000},
    {"440Hz", 0xA0400000},
    {"220Hz", 0xA0500000},
    {"110Hz", 0xA0600000},
    {"55Hz", 0xA0700000},
    {"27.5Hz", 0xA0800000},
    {"13.75Hz", 0xA0900000},
    {"6.875Hz", 0xA0F00000},
}};

struct Excitation {
  const char* text;
  double volts;
};

constexpr std::array<Excitation, 4> kExcitation{{
    {"1.25V", 1.25},
    {"2V", 2.0},
    {"3V", 3.0},
    {"5V", 5.0},
}};

}  // namespace frm7746_tables
