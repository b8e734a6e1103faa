// The channel state every digital module keeps: outputs, PWM modes and
// ratios, and inputs that read back the outputs unless forced from outside.
// Images pack channel n into bit n % 8 of byte n / 8.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "iom_model.h"

namespace q7700sim {

class DigitalChannels final : public DigitalIo {
 public:
  // One PWM count lasts this long.
  static constexpr std::chrono::milliseconds kPwmCount{2};

  DigitalChannels(int channels, int pwmChannels);

  Bytes outputs() const override { return outputs_; }
  Bytes inputs(std::chrono::nanoseconds now) const override;
  void forceInputs(const Bytes& image) override;
  void wireInputs() override;

  void setOutputs(std::span<const std::uint8_t> image);
  void appendOutputs(Bytes& out) const { out.insert(out.end(), outputs_.begin(), outputs_.end()); }
  void appendInputs(Bytes& out, std::chrono::nanoseconds now) const;
  // Mode bytes cover channels 0 .. 8 * bytes - 1; bits of channels without PWM stay 0.
  void setModes(std::span<const std::uint8_t> bytes);
  void appendModes(Bytes& out, std::size_t bytes) const;
  // A channel without PWM ignores the ratio and reads back 0, 0.
  void setRatio(int channel, std::uint8_t on, std::uint8_t off);
  void appendRatio(Bytes& out, int channel) const;

  // Power-on state; forced inputs stay, they come from outside the module.
  void reset();
  std::string describe(std::chrono::nanoseconds now) const;
  // Takes the "inputs" setting (bytes such as "0x0F 0x00"); throws
  // std::invalid_argument naming the model for any other.
  void applySettings(const ModelSettings& settings, int model);

 private:
  bool pwmLevel(int channel, std::chrono::nanoseconds now) const;
  static bool bit(const Bytes& image, int channel) { return image[channel / 8] >> (channel % 8) & 1; }

  int channels_;
  int pwmChannels_;
  Bytes outputs_;
  Bytes modes_;
  std::vector<std::uint8_t> onCounts_;
  std::vector<std::uint8_t> offCounts_;
  bool forced_ = false;
  Bytes forcedInputs_;
};

}  // namespace q7700sim
