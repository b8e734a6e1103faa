// 7727 (8 channels) and 7729 (16 channels): solid-state digital I/O with PWM
// on every channel. One command set; images are 1 or 2 bytes long.
#pragma once

#include "digital_channels.h"
#include "iom_model.h"

namespace q7700sim {

class Model7727And7729 final : public IomModel {
 public:
  // model: 7727 or 7729.
  Model7727And7729(int model, const ModelSettings& settings);
  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override;
  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override;
  void reset() override { channels_.reset(); }
  std::string describe(std::chrono::nanoseconds now) const override { return channels_.describe(now); }
  DigitalIo* digital() override { return &channels_; }

 private:
  std::uint8_t image_;  // bytes per image
  DigitalChannels channels_;
};

}  // namespace q7700sim
