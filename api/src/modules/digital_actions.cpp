// The digital family's scheduled actions: every export is one command of its
// model's table.
#include <array>

#include "modules/action_start.h"
#include "modules/digital.h"
#include "sched/builder.h"

namespace q77::modules::digital {

namespace {

// Formats of n one-byte items (copied unchanged), for every image length a command may answer.
constexpr std::size_t kLongestImage = 8;
constexpr auto kByteImageFormats = [] {
  std::array<std::array<std::uint16_t, 2>, kLongestImage + 1> formats{};
  for (std::size_t n = 0; n <= kLongestImage; ++n) {
    formats[n] = {formatEntry(static_cast<std::uint8_t>(n), 1), 0};
  }
  return formats;
}();

UnpackFormat byteImageFormat(std::uint8_t bytes) {
  return bytes == 0 ? FORMAT_EMPTY : kByteImageFormats.at(bytes).data();
}

}  // namespace

std::uint32_t scheduleCommand(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model, const Command& command,
                              const std::uint8_t* arguments, std::uint8_t* destination) {
  const ActionStart start = startModuleAction(hTransact, port, model);
  if (!start.ready()) return start.status;
  return appendCommand(*start.transaction, command.opcode, arguments, command.argumentBytes,
                       byteImageFormat(command.responseBytes), command.statusMask, destination);
}

std::uint32_t scheduleSetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  const Command& command, std::uint8_t channel, std::uint8_t onTime,
                                  std::uint8_t offTime) {
  const std::array<std::uint8_t, kPwmSetBytes> arguments{channel, onTime, offTime};
  return scheduleCommand(hTransact, port, model, command, arguments.data(), nullptr);
}

std::uint32_t scheduleGetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  const Command& command, std::uint8_t channel, std::uint8_t* onTime,
                                  std::uint8_t* offTime) {
  const ActionStart start = startModuleAction(hTransact, port, model);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  if (onTime == nullptr || offTime == nullptr) return recordStatus(t, Q77_ERR_NULL_POINTER);
  // Every read of this kind in the transaction lands in the same scratch bytes;
  // handlers run in registration order, so each copy sees its own read's counts.
  if (appendCommand(t, command.opcode, &channel, 1, byteImageFormat(command.responseBytes), command.statusMask,
                    t.scratch) != 0) {
    return t.status;
  }
  registerHandler(t, &t.scratch[0], onTime, 1, copyHandler, nullptr);
  registerHandler(t, &t.scratch[1], offTime, 1, copyHandler, nullptr);
  return t.status;
}

}  // namespace q77::modules::digital

using namespace q77::modules::digital;

extern "C" {

// ---- 7723

Q77_API uint32_t Q77_Sched7723_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7723, k7723.setModes, Modes, nullptr);
}

Q77_API uint32_t Q77_Sched7723_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7723, k7723.getModes, nullptr, Modes);
}

Q77_API uint32_t Q77_Sched7723_SetModes32(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7723, k7723.setModes32, Modes, nullptr);
}

Q77_API uint32_t Q77_Sched7723_GetModes32(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7723, k7723.getModes32, nullptr, Modes);
}

Q77_API uint32_t Q77_Sched7723_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime,
                                           uint8_t OffTime) {
  return scheduleSetPwmRatio(hTransact, IomPort, Q77_MODEL_7723, k7723.setPwmRatio, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7723_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime,
                                           uint8_t* OffTime) {
  return scheduleGetPwmRatio(hTransact, IomPort, Q77_MODEL_7723, k7723.getPwmRatio, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7723_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7723, k7723.getInputs, nullptr, Inputs);
}

Q77_API uint32_t Q77_Sched7723_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7723, k7723.getOutputs, nullptr, Outputs);
}

Q77_API uint32_t Q77_Sched7723_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7723, k7723.setOutputs, Outputs, nullptr);
}

// ---- 7727

Q77_API uint32_t Q77_Sched7727_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7727, k7727.getInputs, nullptr, Inputs);
}

Q77_API uint32_t Q77_Sched7727_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7727, k7727.getOutputs, nullptr, Outputs);
}

Q77_API uint32_t Q77_Sched7727_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7727, k7727.setOutputs, Outputs, nullptr);
}

Q77_API uint32_t Q77_Sched7727_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7727, k7727.setModes, Modes, nullptr);
}

Q77_API uint32_t Q77_Sched7727_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7727, k7727.getModes, nullptr, Modes);
}

Q77_API uint32_t Q77_Sched7727_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime,
                                           uint8_t OffTime) {
  return scheduleSetPwmRatio(hTransact, IomPort, Q77_MODEL_7727, k7727.setPwmRatio, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7727_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime,
                                           uint8_t* OffTime) {
  return scheduleGetPwmRatio(hTransact, IomPort, Q77_MODEL_7727, k7727.getPwmRatio, Chan, OnTime, OffTime);
}

// ---- 7729

Q77_API uint32_t Q77_Sched7729_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7729, k7729.getInputs, nullptr, Inputs);
}

Q77_API uint32_t Q77_Sched7729_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7729, k7729.getOutputs, nullptr, Outputs);
}

Q77_API uint32_t Q77_Sched7729_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7729, k7729.setOutputs, Outputs, nullptr);
}

Q77_API uint32_t Q77_Sched7729_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7729, k7729.setModes, Modes, nullptr);
}

Q77_API uint32_t Q77_Sched7729_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7729, k7729.getModes, nullptr, Modes);
}

Q77_API uint32_t Q77_Sched7729_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime,
                                           uint8_t OffTime) {
  return scheduleSetPwmRatio(hTransact, IomPort, Q77_MODEL_7729, k7729.setPwmRatio, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7729_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime,
                                           uint8_t* OffTime) {
  return scheduleGetPwmRatio(hTransact, IomPort, Q77_MODEL_7729, k7729.getPwmRatio, Chan, OnTime, OffTime);
}

// ---- 7785

Q77_API uint32_t Q77_Sched7785_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7785, k7785.getInputs, nullptr, Inputs);
}

Q77_API uint32_t Q77_Sched7785_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7785, k7785.getOutputs, nullptr, Outputs);
}

Q77_API uint32_t Q77_Sched7785_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return scheduleCommand(hTransact, IomPort, Q77_MODEL_7785, k7785.setOutputs, Outputs, nullptr);
}

}  // extern "C"
