#include "modules/module_command.h"

#include <array>

#include "modules/action_start.h"
#include "sched/builder.h"

namespace q77::modules {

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

constexpr std::uint8_t kPwmRatioBytes = 2;  // on count, off count

}  // namespace

std::uint32_t scheduleModuleCommand(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                    const ModuleCommand& command, const std::uint8_t* arguments,
                                    std::uint8_t* destination) {
  const ActionStart start = startModuleAction(hTransact, port, model);
  if (!start.ready()) return start.status;
  return appendCommand(*start.transaction, command.opcode, arguments, command.argumentBytes,
                       byteImageFormat(command.responseBytes), command.statusMask, destination);
}

std::uint32_t scheduleSetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  std::uint8_t opcode, std::uint8_t channel, std::uint8_t onTime,
                                  std::uint8_t offTime) {
  const std::array<std::uint8_t, 3> arguments{channel, onTime, offTime};
  return scheduleModuleCommand(hTransact, port, model, ModuleCommand{opcode, 3, 0}, arguments.data(), nullptr);
}

std::uint32_t scheduleGetPwmRatio(Q77_HTRANSACT hTransact, std::uint8_t port, std::int16_t model,
                                  std::uint8_t opcode, std::uint8_t channel, std::uint8_t* onTime,
                                  std::uint8_t* offTime) {
  const ActionStart start = startModuleAction(hTransact, port, model);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  if (onTime == nullptr || offTime == nullptr) return recordStatus(t, Q77_ERR_NULL_POINTER);
  // Every read of this kind in the transaction lands in the same scratch bytes;
  // handlers run in registration order, so each copy sees its own read's counts.
  if (appendCommand(t, opcode, &channel, 1, byteImageFormat(kPwmRatioBytes), kDefaultStatusMask, t.scratch) != 0) {
    return t.status;
  }
  registerHandler(t, &t.scratch[0], onTime, 1, copyHandler, nullptr);
  registerHandler(t, &t.scratch[1], offTime, 1, copyHandler, nullptr);
  return t.status;
}

}  // namespace q77::modules
