// How the bridge starts and reads the module at one IOM port. Registering a
// module runs the library's init routine for its model, so start() puts back
// what that undid: a 7741's input types and calibration readings, a 7746's
// saved calibrations, a counter's modes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "transaction.h"

namespace q77bridge {

struct ChannelValue {
  std::string name;  // "ain0", "out3", "relay7", "ch1", "counts0"
  std::string unit;
  bool integral = false;        // digital states and counts are whole numbers
  bool analog = false;          // the dead band applies
  std::optional<double> value;  // empty: not read, or out of the measuring range
};

class ModuleIo {
 public:
  // config may be null: every channel with defaults.
  ModuleIo(int port, int model, const ModuleConfig* config, double defaultDeadband);

  int port() const { return port_; }
  int model() const { return model_; }
  bool known() const { return !channels_.empty(); }

  // Once, after the model appeared at the port. Returns what the health shows
  // about it (the 7746's calibrations), empty for other models.
  std::string start(const Link& link);
  // Reads every channel into channels(); returns the transaction's status.
  std::uint32_t read(const Link& link);
  const std::vector<ChannelValue>& channels() const { return channels_; }
  bool publishes(const ChannelValue& channel) const;
  double deadband() const { return deadband_; }
  int dacCount() const { return dacCount_; }

 private:
  void addChannels(const char* prefix, int count, const std::string& unit, bool integral, bool analog);
  std::uint32_t readDigital(const Link& link, int channels);

  int port_;
  int model_;
  ModuleConfig config_;
  double deadband_;
  int dacCount_ = 0;
  std::vector<ChannelValue> channels_;
  std::array<double, 16> ains_{};
  std::array<double, 8> aouts_{};
  std::array<std::uint8_t, 6> inputs_{}, outputs_{};
  std::array<std::uint32_t, 4> counts_{};
};

}  // namespace q77bridge
