#include "model_7727_7729.h"

namespace q7700sim {

namespace {
namespace op {
constexpr std::uint8_t kGetInputs = 0x00;
constexpr std::uint8_t kGetOutputs = 0x01;
constexpr std::uint8_t kSetOutputs = 0x02;
constexpr std::uint8_t kSetModes = 0x03;
constexpr std::uint8_t kGetModes = 0x04;
constexpr std::uint8_t kSetPwmRatio = 0x05;
constexpr std::uint8_t kGetPwmRatio = 0x06;
}  // namespace op

int channelsOf(int model) { return model == 7727 ? 8 : 16; }
}  // namespace

Model7727And7729::Model7727And7729(int model, const ModelSettings& settings)
    : image_(static_cast<std::uint8_t>(channelsOf(model) / 8)), channels_(channelsOf(model), channelsOf(model)) {
  channels_.applySettings(settings, model);
}

std::optional<OpcodeShape> Model7727And7729::shape(std::uint8_t opcode) const {
  switch (opcode) {
    case op::kGetInputs: return OpcodeShape{0, image_};
    case op::kGetOutputs: return OpcodeShape{0, image_};
    case op::kSetOutputs: return OpcodeShape{image_, 0};
    case op::kSetModes: return OpcodeShape{image_, 0};
    case op::kGetModes: return OpcodeShape{0, image_};
    case op::kSetPwmRatio: return OpcodeShape{3, 0};
    case op::kGetPwmRatio: return OpcodeShape{1, 2};
    default: return std::nullopt;
  }
}

void Model7727And7729::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                               std::chrono::nanoseconds now) {
  switch (opcode) {
    case op::kGetInputs: channels_.appendInputs(out, now); break;
    case op::kGetOutputs: channels_.appendOutputs(out); break;
    case op::kSetOutputs: channels_.setOutputs(args); break;
    case op::kSetModes: channels_.setModes(args); break;
    case op::kGetModes: channels_.appendModes(out, image_); break;
    case op::kSetPwmRatio: channels_.setRatio(args[0], args[1], args[2]); break;
    case op::kGetPwmRatio: channels_.appendRatio(out, args[0]); break;
    default: break;
  }
}

}  // namespace q7700sim
