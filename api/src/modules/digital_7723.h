// Commands of the 7723 digital I/O module: 48 channels in 6-byte images, PWM
// on channels 0..31, mode bits in an 8-bit pair (channels 0..7) and a 32-bit
// pair (channels 0..31) of commands.
#pragma once

#include "modules/module_command.h"

namespace q77::modules::digital7723 {

inline constexpr std::uint8_t kImageBytes = 6;

inline constexpr ModuleCommand kSetModes{0x00, 1, 0};
inline constexpr ModuleCommand kGetModes{0x01, 0, 1};
inline constexpr std::uint8_t kSetPwmRatio = 0x02;
inline constexpr std::uint8_t kGetPwmRatio = 0x03;
inline constexpr ModuleCommand kGetInputs{0x04, 0, kImageBytes};
inline constexpr ModuleCommand kGetOutputs{0x05, 0, kImageBytes};
// Unlike the smaller models, the 7723's output write reports every model flag.
inline constexpr ModuleCommand kSetOutputs{0x06, kImageBytes, 0};
inline constexpr ModuleCommand kSetModes32{0x07, 4, 0};
inline constexpr ModuleCommand kGetModes32{0x08, 0, 4};

}  // namespace q77::modules::digital7723
