#include "model_7746.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include "bridge_channel.h"
#include "module_eeprom.h"
#include "numbers.h"

namespace q7700sim {

namespace {

constexpr int kChannels = 4;

// The module's own opcodes (the EEPROM's are ModuleEeprom's).
constexpr std::uint8_t kSetMode = 0x00;        // channel, mode word (4 bytes, low byte first)
constexpr std::uint8_t kReadValues = 0x01;     // 4 sample words (low byte first), 4 counters
constexpr std::uint8_t kSetExcitation = 0x02;  // 2 bits per channel
constexpr std::uint8_t kSetModeArgs = 5;
constexpr std::uint8_t kReadValuesBytes = 4 * kChannels + kChannels;

// Excitation: channel i in bits 2i and 2i+1.
constexpr std::array<double, 4> kExcitationVolts{1.25, 2.0, 3.0, 5.0};
constexpr std::uint8_t kPowerOnExcitation = 0xAA;  // 3 V on every channel

// The converter is not ratiometric: +-25 mV at the input is the fraction +-1,
// whatever the excitation.
constexpr double kFullScaleMv = 25.0;
// A sample word is 0x20000000 + fraction * 2^28 inside the range; both range
// bits (28, 29) set above it and both clear below it.
constexpr double kCodesPerFraction = 268435456.0;
constexpr std::uint32_t kZeroWord = 0x20000000;
constexpr std::uint32_t kAboveRange = 0x30000000;
constexpr std::uint32_t kBelowRange = 0x00000000;

constexpr double kDefaultNoiseUv = 0.2;

std::uint32_t sampleWord(double fraction) {
  const double code = std::round(fraction * kCodesPerFraction);
  if (code < -kCodesPerFraction) return kBelowRange;
  if (code > kCodesPerFraction - 1) return kAboveRange;
  return kZeroWord + static_cast<std::uint32_t>(static_cast<std::int32_t>(code));
}

// splitmix64's finaliser: a well-spread hash of one 64-bit word.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A standard normal value that depends only on its arguments, so a conversion
// reads the same whenever it is asked for and a seed repeats a whole run.
double gaussian(std::uint64_t seed, int channel, std::uint64_t run, std::uint64_t conversion) {
  const std::uint64_t a = mix(seed ^ mix(run * kChannels + static_cast<std::uint64_t>(channel)) ^ mix(~conversion));
  const std::uint64_t b = mix(a);
  const double u1 = (static_cast<double>(a >> 11) + 0.5) / 9007199254740992.0;  // (0, 1)
  const double u2 = static_cast<double>(b >> 11) / 9007199254740992.0;          // [0, 1)
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

void appendLittleEndian32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string number(double value) {
  std::ostringstream o;
  o.precision(10);
  o << value;
  return o.str();
}

std::string hexWord(std::uint32_t value) {
  std::ostringstream o;
  o << "0x" << std::hex << std::uppercase;
  o.width(8);
  o.fill('0');
  o << value;
  return o.str();
}

double finiteNumber(const std::string& key, const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !std::isfinite(value))
    throw std::invalid_argument(key + " must be a number such as 2.5, not '" + text + "'");
  return value;
}

long long integerIn(const std::string& key, const std::string& text, long long low, long long high) {
  const std::optional<long long> v = parseInteger(text);
  if (!v || *v < low || *v > high)
    throw std::invalid_argument(key + " must be an integer " + std::to_string(low) + ".." + std::to_string(high) +
                                ", not '" + text + "'");
  return *v;
}

bool onOff(const std::string& key, const std::string& text) {
  if (text == "on" || text == "true" || text == "1") return true;
  if (text == "off" || text == "false" || text == "0") return false;
  throw std::invalid_argument(key + " must be on or off, not '" + text + "'");
}

const char* const kKnownKeys =
    "seed, noise_uv, excitation, eeprom_file, eeprom_ADDR, and per channel N = 0..3: chN_load, chN_bridge, "
    "chN_sensitivity, chN_rated_load, chN_zero_offset, chN_mode, chN_stalled";
const char* const kKnownReadings =
    "the settings, and chN_input_mv, chN_excitation, chN_rate, chN_counter, chN_word";

class StrainGauge7746 final : public IomModel {
 public:
  explicit StrainGauge7746(const ModelSettings& settings) {
    for (const auto& [key, value] : settings) configure(key, value, std::chrono::nanoseconds{0});
    // A new module starts converting with its first command, not at time 0.
    for (BridgeChannel& c : channels_) c.restart();
  }

  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override {
    switch (opcode) {
      case kSetMode: return OpcodeShape{kSetModeArgs, 0};
      case kReadValues: return OpcodeShape{0, kReadValuesBytes};
      case kSetExcitation: return OpcodeShape{1, 0};
      default: return ModuleEeprom::shape(opcode);
    }
  }

  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override {
    for (BridgeChannel& c : channels_) c.settle(now);
    switch (opcode) {
      case kSetMode: {
        if (args[0] >= kChannels) return;  // no such channel: nothing changes
        std::uint32_t mode = 0;
        for (int i = 0; i < 4; ++i) mode |= static_cast<std::uint32_t>(args[1 + i]) << (8 * i);
        channels_[args[0]].setMode(mode, now);
        return;
      }
      case kReadValues:
        for (int c = 0; c < kChannels; ++c) appendLittleEndian32(out, word(c, now));
        for (int c = 0; c < kChannels; ++c) out.push_back(counter(c, now));
        return;
      case kSetExcitation: excitation_ = args[0]; return;
      default: eeprom_.execute(opcode, args, out); return;
    }
  }

  void reset() override {
    for (BridgeChannel& c : channels_) c.restart();
    excitation_ = powerOnExcitation_;
  }

  std::string describe(std::chrono::nanoseconds now) const override {
    std::ostringstream o;
    for (int c = 0; c < kChannels; ++c) {
      const BridgeChannel& ch = channels_[c];
      o << (c ? "; " : "") << "ch" << c << " load " << number(ch.load()) << " (" << number(ch.bridgeMvPerV())
        << " mV/V, " << number(inputMv(c)) << " mV at " << number(excitationVolts(c)) << " V), "
        << number(ch.rateHz()) << " Hz, counter " << int(counter(c, now));
    }
    if (!eeprom_.file().empty()) o << "; EEPROM " << eeprom_.file();
    return o.str();
  }

  void configure(const std::string& key, const std::string& value, std::chrono::nanoseconds now) override {
    for (BridgeChannel& c : channels_) c.settle(now);
    if (key == "seed") {
      seed_ = static_cast<std::uint64_t>(integerIn(key, value, 0, std::numeric_limits<long long>::max()));
    } else if (key == "noise_uv") {
      const double noise = finiteNumber(key, value);
      if (noise < 0) throw std::invalid_argument("noise_uv cannot be negative");
      noiseUv_ = noise;
    } else if (key == "excitation") {
      powerOnExcitation_ = excitation_ = static_cast<std::uint8_t>(integerIn(key, value, 0, 0xFF));
    } else if (key == "eeprom_file") {
      eeprom_.persistTo(value);
    } else if (const std::optional<int> address = eepromAddress(key)) {
      const auto byte = static_cast<std::uint8_t>(integerIn(key, value, 0, 0xFF));
      if (const std::optional<std::string> failure = eeprom_.write(static_cast<std::uint8_t>(*address), byte))
        throw std::invalid_argument(*failure);
    } else {
      configureChannel(key, value, now);
    }
  }

  std::string reading(const std::string& name, std::chrono::nanoseconds now) const override {
    if (name == "seed") return std::to_string(seed_);
    if (name == "noise_uv") return number(noiseUv_);
    if (name == "excitation") return hexByte(excitation_);
    if (name == "eeprom_file") return eeprom_.file();
    if (const std::optional<int> address = eepromAddress(name))
      return hexByte(eeprom_.at(static_cast<std::uint8_t>(*address)));
    const auto [c, what] = channelKey(name, kKnownReadings);
    const BridgeChannel& ch = channels_[c];
    if (what == "load") return number(ch.load());
    if (what == "bridge") return number(ch.bridgeMvPerV());
    if (what == "sensitivity") return number(ch.cell().sensitivityMvPerV);
    if (what == "rated_load") return number(ch.cell().ratedLoad);
    if (what == "zero_offset") return number(ch.cell().zeroOffsetMvPerV);
    if (what == "mode") return hexWord(ch.mode());
    if (what == "stalled") return ch.stalled() ? "on" : "off";
    if (what == "input_mv") return number(inputMv(c));
    if (what == "excitation") return number(excitationVolts(c));
    if (what == "rate") return number(ch.rateHz());
    if (what == "counter") return std::to_string(counter(c, now));
    if (what == "word") return hexWord(word(c, now));
    throw std::invalid_argument("the 7746 has no reading '" + name + "' (known: " + kKnownReadings + ")");
  }

 private:
  struct ChannelKey {
    int channel;
    std::string what;
  };

  // "chN_what" for N = 0..3.
  static ChannelKey channelKey(const std::string& key, const char* known) {
    if (key.size() < 5 || key.compare(0, 2, "ch") != 0 || key[2] < '0' || key[2] >= '0' + kChannels || key[3] != '_')
      throw std::invalid_argument("the 7746 has no '" + key + "' (known: " + known + ")");
    return {key[2] - '0', key.substr(4)};
  }

  // "eeprom_ADDR" with ADDR 0..255 (decimal or 0x..).
  static std::optional<int> eepromAddress(const std::string& key) {
    static const std::string prefix = "eeprom_";
    if (key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::optional<long long> a = parseInteger(key.substr(prefix.size()));
    if (!a) return std::nullopt;
    if (*a < 0 || *a >= static_cast<long>(ModuleEeprom::kSize))
      throw std::invalid_argument("the EEPROM's addresses are 0..255, not " + std::to_string(*a));
    return static_cast<int>(*a);
  }

  void configureChannel(const std::string& key, const std::string& value, std::chrono::nanoseconds now) {
    const auto [c, what] = channelKey(key, kKnownKeys);
    BridgeChannel& ch = channels_[c];
    if (what == "load") {
      ch.setLoad(finiteNumber(key, value));
    } else if (what == "bridge") {
      ch.setBridge(finiteNumber(key, value));
    } else if (what == "sensitivity" || what == "rated_load") {
      const double v = finiteNumber(key, value);
      if (v <= 0) throw std::invalid_argument(key + " must be above 0");
      (what == "sensitivity" ? ch.cell().sensitivityMvPerV : ch.cell().ratedLoad) = v;
    } else if (what == "zero_offset") {
      ch.cell().zeroOffsetMvPerV = finiteNumber(key, value);
    } else if (what == "mode") {
      ch.setPowerOnMode(static_cast<std::uint32_t>(integerIn(key, value, 0, 0xFFFFFFFFll)), now);
    } else if (what == "stalled") {
      ch.setStalled(onOff(key, value), now);
    } else {
      throw std::invalid_argument("the 7746 has no '" + key + "' (known: " + kKnownKeys + ")");
    }
  }

  double excitationVolts(int c) const { return kExcitationVolts[(excitation_ >> (2 * c)) & 0x03]; }
  double inputMv(int c) const { return channels_[c].bridgeMvPerV() * excitationVolts(c); }

  std::uint8_t counter(int c, std::chrono::nanoseconds now) const {
    return static_cast<std::uint8_t>(channels_[c].conversions(now) & 0xFF);
  }

  // The word of the channel's latest conversion: its input now plus that conversion's noise.
  std::uint32_t word(int c, std::chrono::nanoseconds now) const {
    const BridgeChannel& ch = channels_[c];
    const double noiseMv = noiseUv_ / 1000.0 * gaussian(seed_, c, ch.run(), ch.conversions(now));
    return sampleWord((inputMv(c) + noiseMv) / kFullScaleMv);
  }

  std::array<BridgeChannel, kChannels> channels_{};
  std::uint8_t powerOnExcitation_ = kPowerOnExcitation;
  std::uint8_t excitation_ = kPowerOnExcitation;
  double noiseUv_ = kDefaultNoiseUv;
  std::uint64_t seed_ = 1;
  ModuleEeprom eeprom_{ModuleEeprom::erased()};
};

}  // namespace

std::unique_ptr<IomModel> makeModel7746(const ModelSettings& settings) {
  return std::make_unique<StrainGauge7746>(settings);
}

}  // namespace q7700sim
