// The common sequence of a module-family action, shared by every model whose
// commands are plain byte images: check the port holds the model, append the
// opcode and its argument bytes with the action's status mask, and unpack the
// response bytes unchanged into the caller's array.
#pragma once

#include <cstdint>

#include "q7700.h"
#include "sched/builder.h"

namespace q77::modules {
// Output writes of the small digital and relay modules ignore model flags 0 and 1.
inline constexpr auto kOutputWriteStatusMask = static_cast<std::uint8_t>(kDefaultStatusMask & ~0x03);

// One module command: the opcode, how many argument bytes follow it, how many
// response bytes it returns (copied unchanged) and the mask its frame carries.
struct ModuleCommand {
  std::uint8_t opcode = 0;
  std::uint8_t argumentBytes = 0;
  std::uint8_t responseBytes = 0;
  std::uint8_t statusMask = kDefaultStatusMask;
};

// Appends command for the model at port. arguments holds argumentBytes bytes
// (read now); destination receives responseBytes bytes at completion.
std::uint32_t scheduleModuleCommand(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                    const ModuleCommand& command, const std::uint8_t* arguments,
                                    std::uint8_t* destination);

// Appends opcode, channel and expects the channel's two PWM counts: they are
// unpacked into the transaction's scratch and copied from there to onTime and
// offTime, so several reads in one transaction each deliver their own counts.
std::uint32_t scheduleGetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  std::uint8_t opcode, std::uint8_t channel, std::uint8_t* onTime,
                                  std::uint8_t* offTime);

// Appends opcode, channel, on count, off count.
std::uint32_t scheduleSetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  std::uint8_t opcode, std::uint8_t channel, std::uint8_t onTime,
                                  std::uint8_t offTime);

}  // namespace q77::modules
