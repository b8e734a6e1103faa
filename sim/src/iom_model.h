// The behaviour of one IOM model: its own command set (opcodes with argument
// and response lengths), its state and its physics. The opcodes every module
// understands (reset, clear status, product ID, firmware, address, no-op) are
// handled by Iom around it, so a model only adds its own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "command_set.h"

namespace q7700sim {

// Digital inputs and outputs of a model that has them.
class DigitalIo {
 public:
  virtual ~DigitalIo() = default;
  virtual Bytes outputs() const = 0;
  // What the inputs read at `now`: forced values, or the outputs read back.
  virtual Bytes inputs(std::chrono::nanoseconds now) const = 0;
  // Forces the inputs to image (as long as the outputs' image); throws std::invalid_argument otherwise.
  virtual void forceInputs(const Bytes& image) = 0;
  // Wires the inputs back to the outputs.
  virtual void wireInputs() = 0;
};

// A model's command set (shape and execute) covers its own opcodes; Iom
// answers the generic ones before it asks the model.
class IomModel : public CommandSet {
 public:
  // Back to the power-on state (after an IOM or MM reset).
  virtual void reset() = 0;
  // One line for the console's rack listing; empty when there is nothing to say.
  virtual std::string describe(std::chrono::nanoseconds now) const = 0;
  virtual DigitalIo* digital() { return nullptr; }
  // The firmware version the module reports, told once when it is plugged
  // (a model whose command set depends on it, such as the 7741's, keeps it).
  virtual void setFirmware(std::uint16_t) {}
  // Changes one model setting while the rack runs (the keys a rack file's
  // `settings` table takes, such as a channel's input source). Throws
  // std::invalid_argument for a key or value the model does not take.
  virtual void configure(const std::string& key, const std::string& value, std::chrono::nanoseconds now);
  // One model reading by name for tests and the console (for example an
  // output's DAC code); throws std::invalid_argument for a name it does not know.
  virtual std::string reading(const std::string& name, std::chrono::nanoseconds now) const;
};

using ModelSettings = std::map<std::string, std::string>;

// The behaviour for a model number; a number nobody knows gets the generic
// commands only. Throws std::invalid_argument for a setting the model rejects.
std::unique_ptr<IomModel> makeModel(int model, const ModelSettings& settings);

// Model numbers whose behaviour the simulator knows beyond the generic commands.
bool modelHasOwnCommands(int model);

}  // namespace q7700sim
