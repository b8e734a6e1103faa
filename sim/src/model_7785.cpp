#include "model_7785.h"

namespace q7700sim {

namespace {
namespace op {
constexpr std::uint8_t kGetInputs = 0x00;
constexpr std::uint8_t kGetOutputs = 0x01;
constexpr std::uint8_t kSetOutputs = 0x02;
}  // namespace op
}  // namespace

Model7785::Model7785(const ModelSettings& settings) { relays_.applySettings(settings, 7785); }

std::optional<OpcodeShape> Model7785::shape(std::uint8_t opcode) const {
  switch (opcode) {
    case op::kGetInputs: return OpcodeShape{0, 1};
    case op::kGetOutputs: return OpcodeShape{0, 1};
    case op::kSetOutputs: return OpcodeShape{1, 0};
    default: return std::nullopt;
  }
}

void Model7785::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                        std::chrono::nanoseconds now) {
  switch (opcode) {
    case op::kGetInputs: relays_.appendInputs(out, now); break;
    case op::kGetOutputs: relays_.appendOutputs(out); break;
    case op::kSetOutputs: relays_.setOutputs(args); break;
    default: break;
  }
}

}  // namespace q7700sim
