// The digital family: the 7723 (48 channels), 7727 (8) and 7729 (16) digital
// I/O modules and the 7785 relay module (eight relays, eight inputs). Their
// commands are plain byte images: each model is a table of commands, and
// every action checks the port holds the model, appends the opcode with its
// argument bytes and copies the answer's bytes unchanged to the caller. They
// keep no state in the slot and have nothing to set up when bound.
#pragma once

#include <cstdint>

#include "q7700.h"
#include "sched/builder.h"

namespace q77::modules::digital {

// One command: the opcode, how many argument bytes follow it, how many
// response bytes it returns (copied unchanged) and the mask its frame carries.
struct Command {
  std::uint8_t opcode = 0;
  std::uint8_t argumentBytes = 0;
  std::uint8_t responseBytes = 0;
  std::uint8_t statusMask = kDefaultStatusMask;
};

// Output writes of the 7727, 7729 and 7785 ignore model flags 0 and 1.
inline constexpr auto kOutputWriteStatusMask = static_cast<std::uint8_t>(kDefaultStatusMask & ~0x03);

// A PWM setting travels as channel, on count, off count; a read sends the
// channel and answers the two counts.
inline constexpr std::uint8_t kPwmSetBytes = 3;
inline constexpr std::uint8_t kPwmReadBytes = 2;

// The 7723: 6-byte images, PWM on channels 0..31, mode bits in an 8-bit pair
// (channels 0..7) and a 32-bit pair (channels 0..31) of commands. Unlike the
// smaller models, its output write reports every model flag.
struct Commands7723 {
  Command setModes, getModes, setPwmRatio, getPwmRatio, getInputs, getOutputs, setOutputs, setModes32, getModes32;
};
inline constexpr std::uint8_t kImageBytes7723 = 6;
inline constexpr Commands7723 k7723{
    .setModes = {0x00, 1, 0},
    .getModes = {0x01, 0, 1},
    .setPwmRatio = {0x02, kPwmSetBytes, 0},
    .getPwmRatio = {0x03, 1, kPwmReadBytes},
    .getInputs = {0x04, 0, kImageBytes7723},
    .getOutputs = {0x05, 0, kImageBytes7723},
    .setOutputs = {0x06, kImageBytes7723, 0},
    .setModes32 = {0x07, 4, 0},
    .getModes32 = {0x08, 0, 4},
};

// The 7727, 7729 and 7785 share one command set with an image of one byte
// (7727, 7785) or two bytes (7729); the 7785 answers its inputs and relays only.
struct ImageCommands {
  Command getInputs, getOutputs, setOutputs, setModes, getModes, setPwmRatio, getPwmRatio;
};
constexpr ImageCommands imageCommands(std::uint8_t imageBytes) {
  return ImageCommands{
      .getInputs = {0x00, 0, imageBytes},
      .getOutputs = {0x01, 0, imageBytes},
      .setOutputs = {0x02, imageBytes, 0, kOutputWriteStatusMask},
      .setModes = {0x03, imageBytes, 0},
      .getModes = {0x04, 0, imageBytes},
      .setPwmRatio = {0x05, kPwmSetBytes, 0},
      .getPwmRatio = {0x06, 1, kPwmReadBytes},
  };
}
inline constexpr ImageCommands k7727 = imageCommands(1);
inline constexpr ImageCommands k7729 = imageCommands(2);
inline constexpr ImageCommands k7785 = imageCommands(1);

// Appends command for the model at port. arguments holds argumentBytes bytes
// (read now); destination receives responseBytes bytes at completion.
std::uint32_t scheduleCommand(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model, const Command& command,
                              const std::uint8_t* arguments, std::uint8_t* destination);

// Appends a PWM setting: channel, on count, off count.
std::uint32_t scheduleSetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  const Command& command, std::uint8_t channel, std::uint8_t onTime,
                                  std::uint8_t offTime);

// Appends a PWM read of channel: the two counts are unpacked into the
// transaction's scratch and copied from there to onTime and offTime, so
// several reads in one transaction each deliver their own counts.
std::uint32_t scheduleGetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  const Command& command, std::uint8_t channel, std::uint8_t* onTime,
                                  std::uint8_t* offTime);

}  // namespace q77::modules::digital
