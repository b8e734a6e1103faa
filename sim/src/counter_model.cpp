/*
 * Carries out the opcodes of a counter module by passing them to its channels, the common control
 * word or the output generator. shape tells how many bytes an opcode takes and returns, and
 * execute relies on arguments of that length; the two must agree on every opcode. The channels
 * refer to the one common word held here, and each keeps its own clock. Whatever alters what they
 * count, be it the common word or an input setting, must therefore come after they have been
 * advanced to the present.
 */
#include "counter_model.h"

#include <sstream>
#include <stdexcept>

namespace q7700sim {

namespace {

// The order is the wire encoding: the value is the low four bits of the opcode and also the index
// into kShapes in shape().
enum Function { kSetControl, kSetMode, kGetStatus, kSetPreload0, kSetPreload1, kGetCounts, kGetCountsStamped };
constexpr std::uint8_t kCommonControl = 0x0F;
enum GeneratorOpcode : std::uint8_t {
  kOutEnable = 0x10,
  kOutDisable,
  kSetOutMode,
  kSetAmpl,
  kSetOutputFrq,
  kSetPwmFrq
};

// The bytes 0x34 0x12 give 0x1234. The span must hold at least sizeof(T) bytes; the length is not
// checked here.
template <class T>
T littleEndian(std::span<const std::uint8_t> bytes) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | T(bytes[i]) << (8 * i));
  return value;
}

// The type of the argument sets the number of bytes sent, so a change of a getter's return type
// changes the response length and must be matched in shape().
template <class T>
void appendLittleEndian(Bytes& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Nanos nanos(std::chrono::nanoseconds t) { return t.count(); }

}  // namespace

CounterModel::CounterModel(const CounterLayout& layout, const ModelSettings& settings) : layout_(layout) {
  // Each channel keeps a reference to common_, so the word must stay at the same address for as
  // long as the channels live.
  for (int c = 0; c < layout.channels; ++c) channels_.push_back(std::make_unique<CounterChannel>(common_));
  for (const auto& [key, value] : settings) {
    try {
      // Not configure(): the channels' clocks start at their first use, not at time 0.
      applySetting(key, value);
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("the " + std::to_string(layout.model) + ": " + e.what());
    }
  }
}

// With the channel in the opcode, 0x25 is channel 2, function 5 (kGetCounts). Without it the upper
// four bits must be 0. Both results are written even when the return is false, so a caller must
// test the return value before using them.
bool CounterModel::decode(std::uint8_t opcode, int& channel, int& function) const {
  channel = layout_.channelInOpcode ? opcode >> 4 : 0;
  function = opcode & 0x0F;
  if (!layout_.channelInOpcode && (opcode >> 4) != 0) return false;
  return channel < layout_.channels && function <= kGetCountsStamped;
}

std::optional<OpcodeShape> CounterModel::shape(std::uint8_t opcode) const {
  if (opcode == kCommonControl) return OpcodeShape{2, 0};
  // The generator opcodes have a nonzero upper half, which decode() refuses for a layout without
  // channel numbers, so they are matched first. With channel numbers, 0x10 means channel 1,
  // function 0 instead.
  if (layout_.outputGenerator) {
    switch (opcode) {
      case kOutEnable:
      case kOutDisable:
        return OpcodeShape{0, 0};
      case kSetOutMode:
        return OpcodeShape{1, 0};
      case kSetAmpl:
      case kSetOutputFrq:
      case kSetPwmFrq:
        return OpcodeShape{4, 0};
      default:
        break;
    }
  }
  int channel = 0, function = 0;
  if (!decode(opcode, channel, function)) return std::nullopt;
  constexpr OpcodeShape kShapes[] = {{1, 0}, {2, 0}, {0, 2}, {4, 0}, {4, 0}, {0, 4}, {0, 6}};
  return kShapes[function];
}

void CounterModel::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                           std::chrono::nanoseconds now) {
  const Nanos t = nanos(now);
  if (opcode == kCommonControl) {
    // The gate time and timestamp unit apply from now on. Without this step the time since the
    // last command would be counted with the new word.
    for (auto& c : channels_) c->advance(t);
    common_.word = littleEndian<std::uint16_t>(args);
    return;
  }
  if (layout_.outputGenerator) {
    switch (opcode) {
      case kOutEnable:
        generator_.enabled = true;
        return;
      case kOutDisable:
        generator_.enabled = false;
        return;
      case kSetOutMode:
        generator_.mode = args[0];
        return;
      case kSetAmpl:
        generator_.amplitude = littleEndian<std::uint32_t>(args);
        return;
      case kSetOutputFrq:
        generator_.outputFrequency = littleEndian<std::uint32_t>(args);
        return;
      case kSetPwmFrq:
        generator_.pwmFrequency = littleEndian<std::uint32_t>(args);
        return;
      default:
        break;
    }
  }
  int channel = 0, function = 0;
  // An opcode that names no channel or function changes nothing and adds nothing to the answer.
  if (!decode(opcode, channel, function)) return;
  CounterChannel& c = *channels_[static_cast<std::size_t>(channel)];
  switch (function) {
    case kSetControl:
      c.setControl(args[0], t);
      break;
    case kSetMode:
      c.setMode(littleEndian<std::uint16_t>(args), t);
      break;
    case kGetStatus:
      appendLittleEndian(out, c.takeStatus(t));
      break;
    case kSetPreload0:
      c.setPreload(0, littleEndian<std::uint32_t>(args), t);
      break;
    case kSetPreload1:
      c.setPreload(1, littleEndian<std::uint32_t>(args), t);
      break;
    case kGetCounts:
      // A latch may have fallen due since the last command, so the channel catches up first. The
      // answer is the latched count, not the running one.
      c.advance(t);
      appendLittleEndian(out, c.latchedCount());
      break;
    case kGetCountsStamped:
      c.advance(t);
      appendLittleEndian(out, c.latchedCount());
      // The timestamp follows the count, 4 + 2 bytes, as the last entry of kShapes says.
      appendLittleEndian(out, c.latchedTimestamp());
      break;
    default:
      break;
  }
}

void CounterModel::reset() {
  // Power-on state; what drives the inputs is outside the module and stays.
  common_ = CounterCommon{};
  // common_ was assigned in place, so the channels' references to it stay valid.
  for (auto& c : channels_) c->reset();
  generator_ = Generator{};
}

std::string CounterModel::describe(std::chrono::nanoseconds now) const {
  std::ostringstream s;
  s << "common 0x" << std::hex << common_.word << std::dec << " (gate " << common_.gateMs() << " ms, timestamp unit "
    << common_.timestampUnitNs() / 1000 << " us)";
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    s << " | ";
    if (layout_.channelInOpcode) s << "ch" << i << " ";
    s << channels_[i]->describe(nanos(now));
  }
  if (layout_.outputGenerator) {
    // The cast makes the stream print the mode as a number; a std::uint8_t would come out as a
    // character.
    s << " | output " << (generator_.enabled ? "enabled" : "disabled") << ", mode " << int(generator_.mode)
      << ", amplitude " << generator_.amplitude << ", frequency " << generator_.outputFrequency << ", PWM frequency "
      << generator_.pwmFrequency;
  }
  return s.str();
}

// "ch2_rpm" gives channel 2 and "rpm". The minimum length of 5 demands at least one character
// after the underscore, and the channel is a single digit. Without channel numbers the whole name
// is the rest and the channel is 0, so an unknown name is only noticed by the caller.
int CounterModel::channelOf(const std::string& name, std::string& rest) const {
  if (!layout_.channelInOpcode) {
    rest = name;
    return 0;
  }
  if (name.size() < 5 || name.compare(0, 2, "ch") != 0 || name[3] != '_') return -1;
  const int channel = name[2] - '0';
  if (channel < 0 || channel >= layout_.channels) return -1;
  rest = name.substr(4);
  return channel;
}

void CounterModel::configure(const std::string& key, const std::string& value, std::chrono::nanoseconds now) {
  // Counts so far belong to the old input.
  for (auto& c : channels_) c->advance(nanos(now));
  applySetting(key, value);
}

void CounterModel::applySetting(const std::string& key, const std::string& value) {
  std::string rest;
  const int channel = channelOf(key, rest);
  // A bad value leaves through the exception thrown by set(); only a bad channel prefix or an
  // unknown key reaches the message below.
  if (channel >= 0 && channels_[static_cast<std::size_t>(channel)]->input().set(rest, value)) return;
  const std::string form =
      layout_.channelInOpcode ? "chN_KEY (N 0.." + std::to_string(layout_.channels - 1) + ")" : "KEY";
  throw std::invalid_argument("unknown setting '" + key + "' (known: " + form +
                              " with KEY source, rpm, lines, direction, frequency, duty)");
}

// Module-wide names are tried before channel names. A channel is advanced before it is read, so
// even this const method moves its clock.
std::string CounterModel::reading(const std::string& name, std::chrono::nanoseconds now) const {
  const Nanos t = nanos(now);
  if (name == "common_control") return std::to_string(common_.word);
  if (name == "gate_ms") return std::to_string(common_.gateMs());
  if (layout_.outputGenerator) {
    if (name == "output_enable") return generator_.enabled ? "1" : "0";
    if (name == "output_mode") return std::to_string(generator_.mode);
    if (name == "amplitude") return std::to_string(generator_.amplitude);
    if (name == "output_frequency") return std::to_string(generator_.outputFrequency);
    if (name == "pwm_frequency") return std::to_string(generator_.pwmFrequency);
  }
  std::string rest;
  const int channel = channelOf(name, rest);
  if (channel >= 0) {
    CounterChannel& c = *channels_[static_cast<std::size_t>(channel)];
    c.advance(t);
    if (rest == "count") return std::to_string(c.count());
    if (rest == "latched") return std::to_string(c.latchedCount());
    if (rest == "timestamp") return std::to_string(c.latchedTimestamp());
    if (rest == "mode") return std::to_string(c.mode());
    // status() rather than takeStatus(), so that looking at the simulator does not clear kLatched
    // before the host has read it.
    if (rest == "status") return std::to_string(c.status(t));
    if (rest == "preload0") return std::to_string(c.preload(0));
    if (rest == "preload1") return std::to_string(c.preload(1));
  }
  throw std::invalid_argument("this model has no reading '" + name + "'");
}

}  // namespace q7700sim
