// Actions of the MM itself (always port 255): link status, interlocks and the
// network watchdog. The exports are declared in q7700.h.
#pragma once

#include <cstdint>

namespace q77::modules {

inline constexpr std::uint8_t kOpLinkStatus = 0x00;
inline constexpr std::uint8_t kOpInterlocks = 0x01;
inline constexpr std::uint8_t kOpSetWatchdog = 0xF3;

}  // namespace q77::modules
