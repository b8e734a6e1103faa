// The 7762 (four counter channels, the channel number in bits 4..7 of each
// opcode) and the 7768 (one channel, plus an output generator that keeps
// enable, mode, amplitude, output frequency and PWM frequency). Values travel
// least significant byte first. Inputs come from settings: per channel a
// shaft or a signal (counter_inputs.h); the 7762's keys carry the channel as
// "chN_" in front ("ch0_rpm"), the 7768's have none ("rpm").
#pragma once

#include <memory>
#include <vector>

#include "counter_channel.h"
#include "iom_model.h"

namespace q7700sim {

struct CounterLayout {
  int model;
  int channels;
  bool channelInOpcode;
  bool outputGenerator;
};

class CounterModel final : public IomModel {
 public:
  CounterModel(const CounterLayout& layout, const ModelSettings& settings);

  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override;
  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override;
  void reset() override;
  std::string describe(std::chrono::nanoseconds now) const override;
  void configure(const std::string& key, const std::string& value, std::chrono::nanoseconds now) override;
  std::string reading(const std::string& name, std::chrono::nanoseconds now) const override;

 private:
  struct Generator {
    bool enabled = false;
    std::uint8_t mode = 0;
    std::uint32_t amplitude = 0;
    std::uint32_t outputFrequency = 0;
    std::uint32_t pwmFrequency = 0;
  };
  // The channel a per-channel key or reading names, and the rest of the name; -1 when it names none.
  int channelOf(const std::string& name, std::string& rest) const;
  bool decode(std::uint8_t opcode, int& channel, int& function) const;
  // Sets one input key; throws std::invalid_argument for a key or value no channel takes.
  void applySetting(const std::string& key, const std::string& value);

  CounterLayout layout_;
  CounterCommon common_;
  // Channels advance on reads too; the simulator serialises every call to a model.
  mutable std::vector<std::unique_ptr<CounterChannel>> channels_;
  Generator generator_;
};

}  // namespace q7700sim
