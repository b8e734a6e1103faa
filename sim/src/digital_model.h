// A digital or relay module described by its command table: each opcode
// names one action on the module's channels and its argument and response
// lengths. The model files hold only their tables.
#pragma once

#include <span>

#include "digital_channels.h"
#include "iom_model.h"

namespace q7700sim {

enum class DigitalAction { GetInputs, GetOutputs, SetOutputs, SetModes, GetModes, SetPwmRatio, GetPwmRatio };

struct DigitalCommand {
  std::uint8_t opcode;
  DigitalAction action;
  std::uint8_t argBytes;
  std::uint8_t responseBytes;
};

struct DigitalModelLayout {
  int model;
  int channels;
  int pwmChannels;
  std::span<const DigitalCommand> commands;
};

class DigitalModel final : public IomModel {
 public:
  // Throws std::invalid_argument for a setting the model does not take.
  DigitalModel(const DigitalModelLayout& layout, const ModelSettings& settings);

  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override;
  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override;
  void reset() override { channels_.reset(); }
  std::string describe(std::chrono::nanoseconds now) const override { return channels_.describe(now); }
  DigitalIo* digital() override { return &channels_; }
  // The rack file's one setting, `inputs`, while the rack runs.
  void configure(const std::string& key, const std::string& value, std::chrono::nanoseconds) override {
    channels_.applySettings({{key, value}}, model_);
  }

 private:
  const DigitalCommand* find(std::uint8_t opcode) const;

  int model_;
  std::span<const DigitalCommand> commands_;
  DigitalChannels channels_;
};

}  // namespace q7700sim
