// One plugged I/O module: its identity, its status byte and the generic
// commands, wrapped around the model's own behaviour.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "command_set.h"
#include "iom_model.h"

namespace q7700sim {

class Iom final : public CommandSet {
 public:
  Iom(int port, int model, std::uint16_t firmware, std::unique_ptr<IomModel> behaviour);

  int port() const { return port_; }
  void setPort(int port) { port_ = port; }
  int model() const { return model_; }
  std::uint16_t firmware() const { return firmware_; }
  std::uint8_t status() const { return status_; }
  void raiseStatus(std::uint8_t bits) { status_ |= bits; }
  void clearStatus(std::uint8_t bits) { status_ &= static_cast<std::uint8_t>(~bits); }
  // A silent module is plugged but no longer answers the MM.
  bool silent() const { return silent_; }
  void setSilent(bool silent) { silent_ = silent; }

  // Reset command or MM reset: the model's state is cleared and the reset
  // flag raised; the other flags stay.
  void reset();
  // Power-up: the model's state is cleared and the status is the reset flag alone.
  void powerOn();
  IomModel& behaviour() { return *behaviour_; }
  const IomModel& behaviour() const { return *behaviour_; }

  // Runs one command frame addressed to this module at model time `now`.
  FrameOutcome run(std::span<const std::uint8_t> commands, Bytes& out, std::chrono::nanoseconds now);

  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override;
  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override;

 private:
  int port_;
  int model_;
  std::uint16_t firmware_;
  std::unique_ptr<IomModel> behaviour_;
  std::uint8_t status_;  // a module powers up with its reset flag set
  bool silent_ = false;
};

}  // namespace q7700sim
