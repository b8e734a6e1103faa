#include "digital_model.h"

namespace q7700sim {

DigitalModel::DigitalModel(const DigitalModelLayout& layout, const ModelSettings& settings)
    : model_(layout.model), commands_(layout.commands), channels_(layout.channels, layout.pwmChannels) {
  channels_.applySettings(settings, layout.model);
}

const DigitalCommand* DigitalModel::find(std::uint8_t opcode) const {
  for (const DigitalCommand& c : commands_)
    if (c.opcode == opcode) return &c;
  return nullptr;
}

std::optional<OpcodeShape> DigitalModel::shape(std::uint8_t opcode) const {
  const DigitalCommand* c = find(opcode);
  if (!c) return std::nullopt;
  return OpcodeShape{c->argBytes, c->responseBytes};
}

void DigitalModel::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                           std::chrono::nanoseconds now) {
  const DigitalCommand* c = find(opcode);
  if (!c) return;
  switch (c->action) {
    case DigitalAction::GetInputs: channels_.appendInputs(out, now); break;
    case DigitalAction::GetOutputs: channels_.appendOutputs(out); break;
    case DigitalAction::SetOutputs: channels_.setOutputs(args); break;
    case DigitalAction::SetModes: channels_.setModes(args); break;
    case DigitalAction::GetModes: channels_.appendModes(out, c->responseBytes); break;
    // Arguments: channel, on counts, off counts.
    case DigitalAction::SetPwmRatio: channels_.setRatio(args[0], args[1], args[2]); break;
    case DigitalAction::GetPwmRatio: channels_.appendRatio(out, args[0]); break;
  }
}

}  // namespace q7700sim
