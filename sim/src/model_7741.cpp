#include "model_7741.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>
#include <variant>

#include "module_eeprom.h"
#include "numbers.h"
#include "thermocouple_reference.h"

namespace q7700sim {

namespace {

constexpr int kInputs = 16;
constexpr int kOutputs = 8;
constexpr int kSensorsOldFirmware = 2;
constexpr int kSensors = 8;
constexpr std::uint16_t kFirmwareWithEightSensors = 300;

namespace op {
constexpr std::uint8_t kSetAout = 0x00;
constexpr std::uint8_t kGetAout = 0x01;
constexpr std::uint8_t kSetGain = 0x02;
constexpr std::uint8_t kGetGain = 0x03;
constexpr std::uint8_t kGetAins = 0x04;
constexpr std::uint8_t kGetAinsFlagged = 0x05;
constexpr std::uint8_t kGetCal = 0x0B;
constexpr std::uint8_t kSetLineFreq = 0x0C;
}  // namespace op

// ---- The board as built: what its calibration image describes.
constexpr double kFullScale10V = 10.24;     // volts at 32768 counts
constexpr double kFullScale100mV = 0.1024;
struct AdcRange {
  double fullScale;
  double zeroCounts;  // what 0 V reads
  double gain;        // reading per ideal reading
};
constexpr AdcRange kRange10V{kFullScale10V, 4.0, 1.00037};
constexpr AdcRange kRange100mV{kFullScale100mV, -6.0, 1.00041};
constexpr std::int32_t kRef10VMicrovolts = 10001200;
constexpr std::int32_t kRef100mVMicrovolts = 100015;
constexpr std::array<std::int16_t, kOutputs> kDacOffsets{3, -2, 5, 0, -4, 1, 2, -1};
constexpr std::array<std::int32_t, kOutputs> kDacScalars{1000420, 999310, 1001050, 998870,
                                                         1000000, 1000730, 999640, 1000260};
constexpr std::array<std::int16_t, kSensors> kCjOffsets{12, -8, 5, -3, 7, 0, -6, 4};
constexpr double kSensorVoltsPerDegree = 0.010;
constexpr double kDacCountsPerVolt = 3276.8;

void put16(ModuleEeprom::Image& image, std::size_t at, std::int16_t v) {
  image[at] = static_cast<std::uint8_t>(v & 0xFF);
  image[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void put32(ModuleEeprom::Image& image, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// A valid factory image of this board: 8 outputs, its references, offsets and scalars, checksum at 84.
ModuleEeprom::Image factoryImage() {
  ModuleEeprom::Image image{};
  image[0] = kOutputs;
  put32(image, 12, kRef10VMicrovolts);
  put32(image, 16, kRef100mVMicrovolts);
  for (std::size_t i = 0; i < kOutputs; ++i) {
    put16(image, 20 + 6 * i, kDacOffsets[i]);
    put32(image, 22 + 6 * i, kDacScalars[i]);
  }
  for (std::size_t j = 0; j < kSensors; ++j) put16(image, 68 + 2 * j, kCjOffsets[j]);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 84; ++i) sum += image[i];
  image[84] = static_cast<std::uint8_t>(sum & 0xFF);
  return image;
}

// ---- What an input sees.
struct Voltage {
  double volts;
};
struct Thermocouple {
  int type;  // index into thermocouple::kFunctions
  double hotCelsius;
};
struct WiredOutput {
  int output;
};
using Source = std::variant<Voltage, Thermocouple, WiredOutput>;

double number(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !std::isfinite(v)) throw std::invalid_argument(what + " must be a number, not '" + text + "'");
  return v;
}

// "ain<N>" / "aout<M>" with N below limit; -1 when name has another prefix.
int indexed(const std::string& name, const std::string& prefix, int limit) {
  if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) return -1;
  const std::optional<long long> n = parseInteger(name.substr(prefix.size()));
  if (!n || *n < 0 || *n >= limit)
    throw std::invalid_argument(prefix + " takes a number 0.." + std::to_string(limit - 1) + ", not '" + name + "'");
  return static_cast<int>(*n);
}

Source parseSource(const std::string& text) {
  std::istringstream words(text);
  std::string kind, a, b, extra;
  words >> kind >> a >> b >> extra;
  if (kind == "volts" && !a.empty() && b.empty()) return Voltage{number(a, "a voltage")};
  if (kind == "tc" && a.size() == 1 && !b.empty() && extra.empty()) {
    for (int k = 0; k < static_cast<int>(std::size(thermocouple::kFunctions)); ++k)
      if (thermocouple::kFunctions[k].type == std::toupper(static_cast<unsigned char>(a[0])))
        return Thermocouple{k, number(b, "a hot-junction temperature")};
    throw std::invalid_argument("thermocouple type must be one of B C E J K N R S T, not '" + a + "'");
  }
  if (a.empty()) {
    const int output = indexed(kind, "aout", kOutputs);
    if (output >= 0) return WiredOutput{output};
  }
  throw std::invalid_argument("an input source is \"volts V\", \"tc TYPE DEGC\" or \"aoutM\", not '" + text + "'");
}

std::string describeSource(const Source& s) {
  std::ostringstream out;
  if (const auto* v = std::get_if<Voltage>(&s)) out << v->volts << " V";
  if (const auto* t = std::get_if<Thermocouple>(&s))
    out << "tc " << thermocouple::kFunctions[t->type].type << " " << t->hotCelsius << " C";
  if (const auto* w = std::get_if<WiredOutput>(&s)) out << "aout" << w->output;
  return out.str();
}

void appendLittleEndian16(Bytes& out, std::int16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(value) >> 8) & 0xFF));
}

class Model7741 final : public IomModel {
 public:
  explicit Model7741(const ModelSettings& settings) : eeprom_(factoryImage()) {
    sources_.fill(Voltage{0.0});
    // The content first, then the file that may replace it.
    for (const auto& [key, value] : settings)
      if (key != "eeprom_file") configure(key, value, {});
    if (auto file = settings.find("eeprom_file"); file != settings.end()) configure(file->first, file->second, {});
  }

  void setFirmware(std::uint16_t firmware) override { firmware_ = firmware; }

  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override {
    switch (opcode) {
      case op::kSetAout: return OpcodeShape{3, 0};
      case op::kGetAout: return OpcodeShape{1, 2};
      case op::kSetGain: return OpcodeShape{2, 0};
      case op::kGetGain: return OpcodeShape{0, 2};
      case op::kGetAins:
      case op::kGetAinsFlagged: return OpcodeShape{0, 2 * kInputs};
      case op::kGetCal: return OpcodeShape{0, static_cast<std::uint8_t>(2 * calWords())};
      case op::kSetLineFreq: return OpcodeShape{1, 0};
      default: return ModuleEeprom::shape(opcode);
    }
  }

  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out, std::chrono::nanoseconds) override {
    switch (opcode) {
      case op::kSetAout:
        // An output beyond the eight takes the command and changes nothing.
        if (args[0] < kOutputs) dacCodes_[args[0]] = static_cast<std::int16_t>(args[1] | args[2] << 8);
        break;
      case op::kGetAout: appendLittleEndian16(out, args[0] < kOutputs ? dacCodes_[args[0]] : 0); break;
      case op::kSetGain: gainMask_ = static_cast<std::uint16_t>(args[0] | args[1] << 8); break;
      case op::kGetGain: appendLittleEndian16(out, static_cast<std::int16_t>(gainMask_)); break;
      case op::kGetAins:
      case op::kGetAinsFlagged:
        for (int i = 0; i < kInputs; ++i) appendLittleEndian16(out, sample(i));
        break;
      case op::kGetCal: appendCalibration(out); break;
      case op::kSetLineFreq: lineFreq_ = args[0]; break;
      default: eeprom_.execute(opcode, args, out); break;
    }
  }

  void reset() override {
    dacCodes_.fill(0);
    gainMask_ = 0;
    lineFreq_ = 0;
  }

  std::string describe(std::chrono::nanoseconds) const override {
    std::ostringstream out;
    out << "board " << boardCelsius_ << " C, gain mask " << hexByte(gainMask_ >> 8) << hexByte(gainMask_ & 0xFF).substr(2)
        << ", ain0 " << describeSource(sources_[0]) << ", aout0 code " << dacCodes_[0];
    if (!eeprom_.file().empty()) out << ", EEPROM in " << eeprom_.file();
    return out.str();
  }

  void configure(const std::string& key, const std::string& value, std::chrono::nanoseconds) override {
    if (const int n = indexed(key, "ain", kInputs); n >= 0) {
      sources_[static_cast<std::size_t>(n)] = parseSource(value);
    } else if (key == "board_temp") {
      boardCelsius_ = number(value, "board_temp");
    } else if (key == "noise") {
      const double sigma = number(value, "noise");
      if (sigma < 0) throw std::invalid_argument("noise must not be negative");
      noiseCounts_ = sigma;
    } else if (key == "seed") {
      const std::optional<long long> seed = parseInteger(value);
      if (!seed) throw std::invalid_argument("seed must be an integer, not '" + value + "'");
      random_.seed(static_cast<std::uint64_t>(*seed));
    } else if (key == "eeprom") {
      if (value != "factory" && value != "erased")
        throw std::invalid_argument("eeprom must be \"factory\" or \"erased\", not '" + value + "'");
      const ModuleEeprom::Image image = value == "factory" ? factoryImage() : ModuleEeprom::erased();
      if (const std::optional<std::string> failure = eeprom_.replace(image)) throw std::invalid_argument(*failure);
    } else if (key == "eeprom_file") {
      eeprom_.persistTo(value);
    } else {
      throw std::invalid_argument("unknown setting '" + key +
                                  "' for the 7741 (known: ain0..ain15, board_temp, noise, seed, eeprom, eeprom_file)");
    }
  }

  std::string reading(const std::string& name, std::chrono::nanoseconds) const override {
    if (const int m = indexed(name, "aout", kOutputs); m >= 0) return std::to_string(dacCodes_[static_cast<std::size_t>(m)]);
    if (const int n = indexed(name, "ain", kInputs); n >= 0) return std::to_string(ideal(n));
    if (name == "gain_mask") return std::to_string(gainMask_);
    if (name == "line_freq") return std::to_string(lineFreq_);
    if (name == "board_temp") return std::to_string(boardCelsius_);
    throw std::invalid_argument("the 7741 has no reading '" + name + "' (known: ain0..ain15, aout0..aout7, gain_mask, line_freq, board_temp)");
  }

 private:
  int sensors() const { return firmware_ < kFirmwareWithEightSensors ? kSensorsOldFirmware : kSensors; }
  int calWords() const { return firmware_ < kFirmwareWithEightSensors ? 8 : 12; }

  double outputVolts(int output) const {
    const auto i = static_cast<std::size_t>(output);
    return (dacCodes_[i] - kDacOffsets[i]) / (kDacScalars[i] / 1e6 * kDacCountsPerVolt);
  }

  double inputVolts(int channel) const {
    const Source& s = sources_[static_cast<std::size_t>(channel)];
    if (const auto* v = std::get_if<Voltage>(&s)) return v->volts;
    if (const auto* w = std::get_if<WiredOutput>(&s)) return outputVolts(w->output);
    const auto& t = std::get<Thermocouple>(s);
    const thermocouple::ReferenceFunction& f = thermocouple::kFunctions[t.type];
    return (thermocouple::emfMillivolts(f, t.hotCelsius) - thermocouple::emfMillivolts(f, boardCelsius_)) / 1000.0;
  }

  // The reading without noise: the board's zero and gain, rounded and saturated.
  static double counts(const AdcRange& range, double volts) {
    return range.zeroCounts + range.gain * volts / range.fullScale * 32768.0;
  }
  static std::int16_t saturate(double counts) {
    return static_cast<std::int16_t>(std::clamp(std::lround(counts), -32768L, 32767L));
  }
  const AdcRange& rangeOf(int channel) const { return (gainMask_ >> channel & 1) ? kRange100mV : kRange10V; }
  std::int16_t ideal(int channel) const { return saturate(counts(rangeOf(channel), inputVolts(channel))); }

  std::int16_t measure(const AdcRange& range, double volts) {
    const double noise = noiseCounts_ > 0 ? std::normal_distribution<double>(0.0, noiseCounts_)(random_) : 0.0;
    return saturate(counts(range, volts) + noise);
  }
  std::int16_t sample(int channel) { return measure(rangeOf(channel), inputVolts(channel)); }

  // Zero and reference of both ranges, then the cold-junction sensors (with the
  // sensor offsets the factory image records), in the firmware's layout.
  void appendCalibration(Bytes& out) {
    std::array<std::int16_t, 12> words{};
    words[0] = measure(kRange10V, 0.0);
    words[1] = measure(kRange10V, kRef10VMicrovolts / 1e6);
    words[2] = measure(kRange100mV, 0.0);
    words[3] = measure(kRange100mV, kRef100mVMicrovolts / 1e6);
    std::array<std::int16_t, kSensors> sensor{};
    for (int j = 0; j < sensors(); ++j)
      sensor[static_cast<std::size_t>(j)] = static_cast<std::int16_t>(
          measure(kRange10V, boardCelsius_ * kSensorVoltsPerDegree) + kCjOffsets[static_cast<std::size_t>(j)]);
    if (sensors() == kSensorsOldFirmware) {
      words[4] = words[0];  // the old layout repeats the 10 V zero between the two sensors
      words[5] = sensor[0];
      words[6] = words[0];
      words[7] = sensor[1];
    } else {
      std::copy(sensor.begin(), sensor.end(), words.begin() + 4);
    }
    for (int w = 0; w < calWords(); ++w) appendLittleEndian16(out, words[static_cast<std::size_t>(w)]);
  }

  ModuleEeprom eeprom_;
  std::uint16_t firmware_ = 0x0100;
  std::array<Source, kInputs> sources_;
  std::array<std::int16_t, kOutputs> dacCodes_{};
  std::uint16_t gainMask_ = 0;
  std::uint8_t lineFreq_ = 0;
  double boardCelsius_ = 25.0;
  double noiseCounts_ = 0.3;
  std::mt19937_64 random_{1};
};

}  // namespace

std::unique_ptr<IomModel> makeModel7741(const ModelSettings& settings) { return std::make_unique<Model7741>(settings); }

}  // namespace q7700sim
