// How the bridge configures and reads the module at one IOM port. The bridge
// attaches to the rack without side effects, so configure() is where its own
// settings reach a module: a 7741's input types, unit and cold-junction
// method, a 7746's saved or configured calibrations, a counter's gate and
// modes. It runs for a module that appears, and again whenever the module may
// have lost them (its reset flag, a 7741 whose ranges no longer match).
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
  std::string type;  // "K", "10V", "digital input", "relay", "strain", "counter", ...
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

  // Puts the bridge's configuration into the module and the library. Returns
  // the status (0: done) and sets note() to what the health shows about it
  // (the 7746's calibrations).
  std::uint32_t configure(const Link& link);
  const std::string& note() const { return note_; }

  struct ReadResult {
    std::uint32_t status = 0;
    std::string suspect;  // not empty: the values may be wrong although the read succeeded, and why
  };
  // Reads every channel into channels(): one transaction, executed here.
  ReadResult read(const Link& link);
  // The same read in two steps, for a caller that keeps many transactions in
  // flight: startRead() appends the read's actions to t (which may hold other
  // modules' reads too) and returns t's status so far (Q77_ERR_TOO_BIG: it
  // did not fit), takeRead() turns the final status and the values the
  // transaction brought into channels().
  std::uint32_t startRead(Q77_HTRANSACT t);
  ReadResult takeRead(std::uint32_t hbd, std::uint32_t status);
  const std::vector<ChannelValue>& channels() const { return channels_; }
  bool publishes(const ChannelValue& channel) const;
  double deadband() const { return deadband_; }
  int dacCount() const { return dacCount_; }

 private:
  void addChannels(const char* prefix, int count, const std::string& unit, const std::string& type, bool integral,
                   bool analog);
  std::uint32_t startDigital(Q77_HTRANSACT t);
  std::uint32_t takeDigital(std::uint32_t status, int channels);

  int port_;
  int model_;
  ModuleConfig config_;
  double deadband_;
  int dacCount_ = 0;
  bool dacsCounted_ = false;
  std::string note_;
  std::array<std::uint8_t, 16> types_{};  // the 7741's configured type codes
  std::array<std::uint8_t, 16> readTypes_{};  // and the ones the last read found
  std::vector<ChannelValue> channels_;
  std::array<double, 16> ains_{};
  std::array<double, 8> aouts_{};
  std::array<std::uint8_t, 6> inputs_{}, outputs_{};
  std::array<std::uint32_t, 4> counts_{};
};

}  // namespace q77bridge
