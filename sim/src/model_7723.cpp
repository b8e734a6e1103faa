#include "model_7723.h"

namespace q7700sim {

namespace {
namespace op {
constexpr std::uint8_t kSetModes = 0x00;
constexpr std::uint8_t kGetModes = 0x01;
constexpr std::uint8_t kSetPwmRatio = 0x02;
constexpr std::uint8_t kGetPwmRatio = 0x03;
constexpr std::uint8_t kGetInputs = 0x04;
constexpr std::uint8_t kGetOutputs = 0x05;
constexpr std::uint8_t kSetOutputs = 0x06;
constexpr std::uint8_t kSetModes32 = 0x07;
constexpr std::uint8_t kGetModes32 = 0x08;
}  // namespace op
constexpr std::uint8_t kImage = 6;
}  // namespace

Model7723::Model7723(const ModelSettings& settings) { channels_.applySettings(settings, 7723); }

std::optional<OpcodeShape> Model7723::shape(std::uint8_t opcode) const {
  switch (opcode) {
    case op::kSetModes: return OpcodeShape{1, 0};
    case op::kGetModes: return OpcodeShape{0, 1};
    case op::kSetPwmRatio: return OpcodeShape{3, 0};
    case op::kGetPwmRatio: return OpcodeShape{1, 2};
    case op::kGetInputs: return OpcodeShape{0, kImage};
    case op::kGetOutputs: return OpcodeShape{0, kImage};
    case op::kSetOutputs: return OpcodeShape{kImage, 0};
    case op::kSetModes32: return OpcodeShape{4, 0};
    case op::kGetModes32: return OpcodeShape{0, 4};
    default: return std::nullopt;
  }
}

void Model7723::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                        std::chrono::nanoseconds now) {
  switch (opcode) {
    case op::kSetModes:
    case op::kSetModes32: channels_.setModes(args); break;
    case op::kGetModes: channels_.appendModes(out, 1); break;
    case op::kGetModes32: channels_.appendModes(out, 4); break;
    case op::kSetPwmRatio: channels_.setRatio(args[0], args[1], args[2]); break;
    case op::kGetPwmRatio: channels_.appendRatio(out, args[0]); break;
    case op::kGetInputs: channels_.appendInputs(out, now); break;
    case op::kGetOutputs: channels_.appendOutputs(out); break;
    case op::kSetOutputs: channels_.setOutputs(args); break;
    default: break;
  }
}

}  // namespace q7700sim
