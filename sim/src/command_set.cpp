/*
 * Runs the commands of one frame against a CommandSet, using the shape it gives for each opcode to
 * check room, slice the arguments and find the next command. Both the input length and the space
 * left for responses are checked before execute(), so a refused command has no effect.
 */
#include "command_set.h"

#include "wire.h"

namespace q7700sim {

void appendBigEndian16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::optional<OpcodeShape> commonShape(std::uint8_t opcode) {
  switch (opcode) {
    case wire::op::kClearStatus: return OpcodeShape{1, 0};
    case wire::op::kProductId: return OpcodeShape{0, 2};
    case wire::op::kFirmware: return OpcodeShape{0, 2};
    case wire::op::kAddress: return OpcodeShape{0, 1};
    case wire::op::kNop: return OpcodeShape{0, 0};
    default: return std::nullopt;
  }
}

FrameOutcome runFrame(CommandSet& device, std::span<const std::uint8_t> commands, Bytes& out,
                      std::chrono::nanoseconds now) {
  constexpr std::size_t kMaxResponseData = wire::kMaxFrame - wire::kResponseHeader;
  FrameOutcome outcome;
  const std::size_t dataStart = out.size();
  std::size_t at = 0;
  while (at < commands.size()) {
    const std::uint8_t opcode = commands[at];
    const std::optional<OpcodeShape> shape = device.shape(opcode);
    const bool fits = shape && at + 1 + shape->argBytes <= commands.size() &&
                      out.size() - dataStart + shape->responseBytes <= kMaxResponseData;
    if (!fits) {
      outcome.commError = true;
      outcome.answered = true;  // the error itself is reported in a frame
      return outcome;
    }
    const std::size_t before = out.size();
    device.execute(opcode, commands.subspan(at + 1, shape->argBytes), out, now);
    // Cuts a longer response and pads a shorter one with zero bytes, so the room checked above
    // stays true.
    out.resize(before + shape->responseBytes);  // a model never changes the agreed length
    if (shape->endsDatagram) {
      outcome.abortDatagram = true;
      return outcome;
    }
    outcome.answered = outcome.answered || shape->answered;
    // An opcode at index 3 with 2 argument bytes puts the next one at 6.
    at += 1 + shape->argBytes;
  }
  return outcome;
}

}  // namespace q7700sim
