// 7785: eight relays CH0..CH7 and an 8-bit input register. The register is
// wired to read back the relays unless forced from outside.
#pragma once

#include "digital_channels.h"
#include "iom_model.h"

namespace q7700sim {

class Model7785 final : public IomModel {
 public:
  explicit Model7785(const ModelSettings& settings);
  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override;
  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override;
  void reset() override { relays_.reset(); }
  std::string describe(std::chrono::nanoseconds now) const override { return relays_.describe(now); }
  DigitalIo* digital() override { return &relays_; }

 private:
  DigitalChannels relays_{8, 0};
};

}  // namespace q7700sim
