// 7723: 48 digital I/O channels, the first 32 with PWM. Its mode bits travel
// in an 8-bit pair of commands (channels 0..7) and a 32-bit pair (0..31).
#pragma once

#include "digital_channels.h"
#include "iom_model.h"

namespace q7700sim {

class Model7723 final : public IomModel {
 public:
  explicit Model7723(const ModelSettings& settings);
  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override;
  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override;
  void reset() override { channels_.reset(); }
  std::string describe(std::chrono::nanoseconds now) const override { return channels_.describe(now); }
  DigitalIo* digital() override { return &channels_; }

 private:
  DigitalChannels channels_{48, 32};
};

}  // namespace q7700sim
