#include "digital_channels.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "numbers.h"

namespace q7700sim {

DigitalChannels::DigitalChannels(int channels, int pwmChannels)
    : channels_(channels),
      pwmChannels_(pwmChannels),
      outputs_(static_cast<std::size_t>((channels + 7) / 8)),
      modes_(static_cast<std::size_t>((pwmChannels + 7) / 8)),
      onCounts_(static_cast<std::size_t>(pwmChannels)),
      offCounts_(static_cast<std::size_t>(pwmChannels)),
      forcedInputs_(outputs_.size()) {}

bool DigitalChannels::pwmLevel(int channel, std::chrono::nanoseconds now) const {
  const std::int64_t on = onCounts_[static_cast<std::size_t>(channel)];
  const std::int64_t off = offCounts_[static_cast<std::size_t>(channel)];
  if (on == 0) return false;
  if (off == 0) return true;
  // The pattern starts with its on time at model time 0 and repeats.
  const std::int64_t count = now.count() / std::chrono::nanoseconds(kPwmCount).count();
  return count % (on + off) < on;
}

Bytes DigitalChannels::inputs(std::chrono::nanoseconds now) const {
  Bytes image;
  appendInputs(image, now);
  return image;
}

void DigitalChannels::forceInputs(const Bytes& image) {
  if (image.size() != outputs_.size())
    throw std::invalid_argument("the input image of this module is " + std::to_string(outputs_.size()) +
                                " byte(s), not " + std::to_string(image.size()));
  forcedInputs_ = image;
  forced_ = true;
}

void DigitalChannels::wireInputs() { forced_ = false; }

void DigitalChannels::setOutputs(std::span<const std::uint8_t> image) {
  for (std::size_t i = 0; i < outputs_.size() && i < image.size(); ++i) outputs_[i] = image[i];
}

// Straight into the answer: a read of the inputs makes no image of its own.
void DigitalChannels::appendInputs(Bytes& out, std::chrono::nanoseconds now) const {
  if (forced_) {
    out.insert(out.end(), forcedInputs_.begin(), forcedInputs_.end());
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + outputs_.size());
  for (int c = 0; c < channels_; ++c) {
    const bool pwm = c < pwmChannels_ && bit(modes_, c);
    if (pwm ? pwmLevel(c, now) : bit(outputs_, c)) out[at + static_cast<std::size_t>(c / 8)] |= static_cast<std::uint8_t>(1u << (c % 8));
  }
}

void DigitalChannels::setModes(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < modes_.size() && i < bytes.size(); ++i) {
    const int left = pwmChannels_ - static_cast<int>(i) * 8;
    const auto usable = static_cast<std::uint8_t>(left >= 8 ? 0xFF : (1u << left) - 1);
    modes_[i] = bytes[i] & usable;
  }
}

void DigitalChannels::appendModes(Bytes& out, std::size_t bytes) const {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(i < modes_.size() ? modes_[i] : 0);
}

void DigitalChannels::setRatio(int channel, std::uint8_t on, std::uint8_t off) {
  if (channel < 0 || channel >= pwmChannels_) return;
  onCounts_[static_cast<std::size_t>(channel)] = on;
  offCounts_[static_cast<std::size_t>(channel)] = off;
}

void DigitalChannels::appendRatio(Bytes& out, int channel) const {
  const bool known = channel >= 0 && channel < pwmChannels_;
  out.push_back(known ? onCounts_[static_cast<std::size_t>(channel)] : 0);
  out.push_back(known ? offCounts_[static_cast<std::size_t>(channel)] : 0);
}

void DigitalChannels::reset() {
  std::fill(outputs_.begin(), outputs_.end(), 0);
  std::fill(modes_.begin(), modes_.end(), 0);
  std::fill(onCounts_.begin(), onCounts_.end(), 0);
  std::fill(offCounts_.begin(), offCounts_.end(), 0);
}

std::string DigitalChannels::describe(std::chrono::nanoseconds now) const {
  std::string s = "outputs " + hexBytes(outputs_) + "  inputs " + hexBytes(inputs(now)) +
                  (forced_ ? " (forced)" : " (wired to outputs)");
  if (pwmChannels_ > 0) {
    s += "  modes " + hexBytes(modes_);
    for (int c = 0; c < pwmChannels_; ++c)
      if (bit(modes_, c))
        s += "  pwm" + std::to_string(c) + " " + std::to_string(onCounts_[static_cast<std::size_t>(c)]) + "/" +
             std::to_string(offCounts_[static_cast<std::size_t>(c)]);
  }
  return s;
}

void DigitalChannels::applySettings(const ModelSettings& settings, int model) {
  for (const auto& [key, value] : settings) {
    if (key != "inputs")
      throw std::invalid_argument("unknown setting '" + key + "' for the " + std::to_string(model) + " (known: inputs)");
    std::istringstream words(value);
    Bytes image;
    for (std::string w; words >> w;) {
      const std::optional<long long> b = parseInteger(w);
      if (!b || *b < 0 || *b > 0xFF)
        throw std::invalid_argument("inputs of the " + std::to_string(model) + " must be bytes such as \"0x0F\", not '" + w + "'");
      image.push_back(static_cast<std::uint8_t>(*b));
    }
    try {
      forceInputs(image);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("inputs of the " + std::to_string(model) + ": " + e.what());
    }
  }
}

}  // namespace q7700sim
