// The command set shared by the 7727 and 7729 digital modules and the 7785
// relay module: the same opcodes, with an input/output image of one byte
// (7727, 7785) or two bytes (7729). One ImageModule per model binds the
// model number and image length; the exports of each model forward to it.
#pragma once

#include <cstdint>

#include "modules/module_command.h"

namespace q77::modules {

struct ImageModuleCommands {
  ModuleCommand getInputs;
  ModuleCommand getOutputs;
  ModuleCommand setOutputs;
  ModuleCommand setModes;
  ModuleCommand getModes;
  std::uint8_t setPwmRatio;
  std::uint8_t getPwmRatio;
};

constexpr ImageModuleCommands imageModuleCommands(std::uint8_t imageBytes) {
  return ImageModuleCommands{
      .getInputs = {0x00, 0, imageBytes, kDefaultStatusMask},
      .getOutputs = {0x01, 0, imageBytes, kDefaultStatusMask},
      .setOutputs = {0x02, imageBytes, 0, kOutputWriteStatusMask},
      .setModes = {0x03, imageBytes, 0, kDefaultStatusMask},
      .getModes = {0x04, 0, imageBytes, kDefaultStatusMask},
      .setPwmRatio = 0x05,
      .getPwmRatio = 0x06,
  };
}

template <std::int16_t Model, std::uint8_t ImageBytes>
struct ImageModule {
  static constexpr ImageModuleCommands kCommands = imageModuleCommands(ImageBytes);

  static std::uint32_t getInputs(Q77_HTRANSACT t, std::uint8_t port, std::uint8_t* inputs) {
    return scheduleModuleCommand(t, port, Model, kCommands.getInputs, nullptr, inputs);
  }
  static std::uint32_t getOutputs(Q77_HTRANSACT t, std::uint8_t port, std::uint8_t* outputs) {
    return scheduleModuleCommand(t, port, Model, kCommands.getOutputs, nullptr, outputs);
  }
  static std::uint32_t setOutputs(Q77_HTRANSACT t, std::uint8_t port, const std::uint8_t* outputs) {
    return scheduleModuleCommand(t, port, Model, kCommands.setOutputs, outputs, nullptr);
  }
  static std::uint32_t setModes(Q77_HTRANSACT t, std::uint8_t port, const std::uint8_t* modes) {
    return scheduleModuleCommand(t, port, Model, kCommands.setModes, modes, nullptr);
  }
  static std::uint32_t getModes(Q77_HTRANSACT t, std::uint8_t port, std::uint8_t* modes) {
    return scheduleModuleCommand(t, port, Model, kCommands.getModes, nullptr, modes);
  }
  static std::uint32_t setPwmRatio(Q77_HTRANSACT t, std::uint8_t port, std::uint8_t channel, std::uint8_t onTime,
                                   std::uint8_t offTime) {
    return scheduleSetPwmRatio(t, port, Model, kCommands.setPwmRatio, channel, onTime, offTime);
  }
  static std::uint32_t getPwmRatio(Q77_HTRANSACT t, std::uint8_t port, std::uint8_t channel, std::uint8_t* onTime,
                                   std::uint8_t* offTime) {
    return scheduleGetPwmRatio(t, port, Model, kCommands.getPwmRatio, channel, onTime, offTime);
  }
};

}  // namespace q77::modules
