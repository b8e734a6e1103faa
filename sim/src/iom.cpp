#include "iom.h"

#include "wire.h"

namespace q7700sim {

Iom::Iom(int port, int model, std::uint16_t firmware, std::unique_ptr<IomModel> behaviour)
    : port_(port), model_(model), firmware_(firmware), behaviour_(std::move(behaviour)), status_(wire::kStatusReset) {
  behaviour_->setFirmware(firmware);
}

void Iom::reset() {
  behaviour_->reset();
  status_ |= wire::kStatusReset;
}

void Iom::powerOn() {
  behaviour_->reset();
  status_ = wire::kStatusReset;
}

FrameOutcome Iom::run(std::span<const std::uint8_t> commands, Bytes& out, std::chrono::nanoseconds now) {
  FrameOutcome outcome = runFrame(*this, commands, out, now);
  // The module keeps the communication-error flag until the host clears it.
  if (outcome.commError) status_ |= wire::kStatusCommError;
  return outcome;
}

std::optional<OpcodeShape> Iom::shape(std::uint8_t opcode) const {
  if (opcode == wire::op::kReset) return OpcodeShape{0, 0, false};
  if (std::optional<OpcodeShape> common = commonShape(opcode)) return common;
  return behaviour_->shape(opcode);
}

void Iom::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                  std::chrono::nanoseconds now) {
  switch (opcode) {
    case wire::op::kReset: reset(); break;
    case wire::op::kClearStatus: clearStatus(args[0]); break;
    case wire::op::kProductId: appendBigEndian16(out, static_cast<std::uint16_t>(model_)); break;
    case wire::op::kFirmware: appendBigEndian16(out, firmware_); break;
    case wire::op::kAddress: out.push_back(static_cast<std::uint8_t>(port_)); break;
    case wire::op::kNop: break;
    default: behaviour_->execute(opcode, args, out, now); break;
  }
}

}  // namespace q7700sim
