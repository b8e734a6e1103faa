#include "module_io.h"

#include <cmath>

#include "q7700.h"

namespace q77bridge {
namespace {

constexpr int kAllTypes = 16;

// The unit a 7741 input of type code reports in.
std::string ainUnit(std::uint8_t type, bool fahrenheit) {
  if (type <= 1) return "count";
  if (type <= 3) return "V";
  return fahrenheit ? "°F" : "°C";
}

std::string ainType(std::uint8_t type) {
  static const char* const names[] = {"binary LG", "binary HG", "10V", "100mV", "B", "C", "E",
                                      "J",         "K",         "N",   "R",     "S", "T"};
  return type < 13 ? names[type] : "?";
}

bool bit(const std::array<std::uint8_t, 6>& image, int n) { return (image[n / 8] >> (n % 8)) & 1u; }

}  // namespace

ModuleIo::ModuleIo(int port, int model, const ModuleConfig* config, double defaultDeadband)
    : port_(port), model_(model), config_(config ? *config : ModuleConfig{}), deadband_(defaultDeadband) {
  config_.port = port;
  if (config_.deadband) deadband_ = *config_.deadband;
  switch (model) {
    case Q77_MODEL_7741:
      types_.fill(2);
      for (const auto& [c, type] : config_.ainTypes) types_[static_cast<std::size_t>(c)] = type;
      for (int c = 0; c < 16; ++c) {
        const std::uint8_t type = types_[static_cast<std::size_t>(c)];
        channels_.push_back(
            {"ain" + std::to_string(c), ainUnit(type, config_.fahrenheit), ainType(type), type <= 1, true, {}});
      }
      break;  // the outputs follow in configure(), once their number is known
    case Q77_MODEL_7723:
      addChannels("in", 48, "", "digital input", true, false);
      addChannels("out", 48, "", "digital output", true, false);
      break;
    case Q77_MODEL_7727:
      addChannels("in", 8, "", "digital input", true, false);
      addChannels("out", 8, "", "digital output", true, false);
      break;
    case Q77_MODEL_7729:
      addChannels("in", 16, "", "digital input", true, false);
      addChannels("out", 16, "", "digital output", true, false);
      break;
    case Q77_MODEL_7785:
      addChannels("relay", 8, "", "relay", true, false);
      addChannels("in", 8, "", "digital input", true, false);
      break;
    case Q77_MODEL_7746:
      for (int c = 0; c < 4; ++c) {
        const auto s = config_.strain.find(c);
        channels_.push_back(
            {"ch" + std::to_string(c), s == config_.strain.end() ? "" : s->second.unit, "strain", false, true, {}});
      }
      break;
    case Q77_MODEL_7762:
      addChannels("counts", 4, "count", "counter", true, false);
      break;
    case Q77_MODEL_7768:
      addChannels("counts", 1, "count", "counter", true, false);
      break;
    default:
      break;  // a model the bridge cannot read is shown in the health only
  }
}

void ModuleIo::addChannels(const char* prefix, int count, const std::string& unit, const std::string& type,
                           bool integral, bool analog) {
  for (int c = 0; c < count; ++c) channels_.push_back({prefix + std::to_string(c), unit, type, integral, analog, {}});
}

bool ModuleIo::publishes(const ChannelValue& channel) const {
  return config_.publish && (!config_.channels || config_.channels->count(channel.name));
}

std::uint32_t ModuleIo::configure(const Link& link) {
  const auto p = static_cast<std::uint8_t>(port_);
  note_.clear();
  switch (model_) {
    case Q77_MODEL_7741: {
      const std::uint32_t status = runTransaction(link, [&](Q77_HTRANSACT t) {
        Q77_Sched7741_SetAinTypes(t, p, types_.data());
        Q77_Sched7741_SetTempUnits(t, p, config_.fahrenheit ? 1 : 0);
        // Exact by default: the cold junction's emf is added before the table
        // is read, which is right also where the thermocouple is not linear.
        Q77_Sched7741_SetColdJunctionMode(t, p, Q77_7741_ALL_CHANNELS, config_.exactColdJunction ? 1 : 0);
        Q77_Sched7741_GetCalData(t, p, nullptr);
      });
      if (status != 0) return status;
      if (!dacsCounted_) {
        // The outputs the module's EEPROM calibrates are the ones that answer.
        dacCount_ = 0;
        while (dacCount_ < 8) {
          double volts = 0;
          if (runTransaction(link, [&](Q77_HTRANSACT t) {
                Q77_Sched7741_GetAout(t, p, static_cast<std::uint8_t>(dacCount_), &volts);
              }) != 0)
            break;
          ++dacCount_;
        }
        addChannels("aout", dacCount_, "V", "analog output", false, true);
        dacsCounted_ = true;
      }
      return 0;
    }
    case Q77_MODEL_7746: {
      for (int c = 0; c < 4; ++c) {
        const auto ch = static_cast<std::uint8_t>(c);
        const std::uint32_t restored = Q77_7746_RestoreCalibrations(link.hbd, p, link.timeoutMs, ch);
        // A read that went unanswered is a failure; a record that is not there (or not whole) is "none".
        if (!Q77_STATUS_ANSWERED(restored) && Q77_STATUS_CLASS(restored) != 0) return restored;
        std::string state = restored == 0 ? "saved" : "none";
        const auto s = config_.strain.find(c);
        std::uint32_t set = 0;
        if (restored != 0 && s != config_.strain.end() && (s->second.offset || s->second.scale || s->second.tare)) {
          set = Q77_7746_SetCalibrations(link.hbd, p, ch, s->second.offset.value_or(0.0), s->second.scale.value_or(1.0),
                                         s->second.tare.value_or(0.0));
          state = "configured";
        } else if (restored == 0 && s != config_.strain.end() && s->second.tare) {
          set = Q77_7746_SetCalibrations(link.hbd, p, ch, Q77_7746_GetOffset(link.hbd, p, ch),
                                         Q77_7746_GetScale(link.hbd, p, ch), *s->second.tare);
        }
        if (set != 0) return set;
        note_ += (c ? "," : "") + state;
      }
      return 0;
    }
    case Q77_MODEL_7762:
    case Q77_MODEL_7768: {
      const CounterSetup& setup = config_.counter;
      if (!setup.gateMs && setup.modes.empty()) return 0;
      return runTransaction(link, [&](Q77_HTRANSACT t) {
        if (setup.gateMs) {
          if (model_ == Q77_MODEL_7762)
            Q77_Sched7762_SetCommonControl(t, p, static_cast<std::uint16_t>(*setup.gateMs),
                                           static_cast<std::uint8_t>(setup.timestampUnit));
          else
            Q77_Sched7768_SetCommonControl(t, p, static_cast<std::uint16_t>(*setup.gateMs),
                                           static_cast<std::uint8_t>(setup.timestampUnit));
        }
        for (const auto& [c, mode] : setup.modes) {
          if (model_ == Q77_MODEL_7762)
            Q77_Sched7762_SetMode(t, p, static_cast<std::uint8_t>(c), mode);
          else if (c == 0)
            Q77_Sched7768_SetMode(t, p, mode);
        }
      });
    }
    default:
      return 0;
  }
}

std::uint32_t ModuleIo::startDigital(Q77_HTRANSACT t) {
  const auto p = static_cast<std::uint8_t>(port_);
  std::uint32_t status = 0;
  const auto keep = [&](auto r) { status = status != 0 ? status : static_cast<std::uint32_t>(r); };
  switch (model_) {
    case Q77_MODEL_7723:
      keep(Q77_Sched7723_GetInputs(t, p, inputs_.data()));
      keep(Q77_Sched7723_GetOutputs(t, p, outputs_.data()));
      break;
    case Q77_MODEL_7727:
      keep(Q77_Sched7727_GetInputs(t, p, inputs_.data()));
      keep(Q77_Sched7727_GetOutputs(t, p, outputs_.data()));
      break;
    case Q77_MODEL_7729:
      keep(Q77_Sched7729_GetInputs(t, p, inputs_.data()));
      keep(Q77_Sched7729_GetOutputs(t, p, outputs_.data()));
      break;
    default:  // 7785: relays first
      keep(Q77_Sched7785_GetOutputs(t, p, outputs_.data()));
      keep(Q77_Sched7785_GetInputs(t, p, inputs_.data()));
      break;
  }
  return status;
}

std::uint32_t ModuleIo::takeDigital(std::uint32_t status, int channels) {
  // The relay module's channels list its relays first, the others their inputs.
  const bool relaysFirst = model_ == Q77_MODEL_7785;
  for (int c = 0; c < channels; ++c) {
    ChannelValue& in = channels_[static_cast<std::size_t>(relaysFirst ? channels + c : c)];
    ChannelValue& out = channels_[static_cast<std::size_t>(relaysFirst ? c : channels + c)];
    in.value = Q77_STATUS_ANSWERED(status) ? std::optional<double>(bit(inputs_, c)) : std::nullopt;
    out.value = Q77_STATUS_ANSWERED(status) ? std::optional<double>(bit(outputs_, c)) : std::nullopt;
  }
  return status;
}

ModuleIo::ReadResult ModuleIo::read(const Link& link) {
  return takeRead(link.hbd, runTransaction(link, [&](Q77_HTRANSACT t) { startRead(t); }));
}

std::uint32_t ModuleIo::startRead(Q77_HTRANSACT t) {
  const auto p = static_cast<std::uint8_t>(port_);
  // The first failure an action recorded in t (each later one repeats it).
  std::uint32_t status = 0;
  const auto keep = [&](auto r) { status = status != 0 ? status : static_cast<std::uint32_t>(r); };
  switch (model_) {
    case Q77_MODEL_7741:
      // The ranges are checked first: another program that changed the types
      // leaves the library's types all 0, and the inputs would be converted
      // wrongly. The calibration readings come next, so the inputs of the same
      // transaction are converted with them.
      readTypes_.fill(0);
      keep(Q77_Sched7741_GetAinTypes(t, p, readTypes_.data()));
      keep(Q77_Sched7741_GetCalData(t, p, nullptr));
      keep(Q77_Sched7741_GetAins(t, p, ains_.data(), 1));
      for (int c = 0; c < dacCount_; ++c) keep(Q77_Sched7741_GetAout(t, p, static_cast<std::uint8_t>(c), &aouts_[c]));
      break;
    case Q77_MODEL_7723:
    case Q77_MODEL_7727:
    case Q77_MODEL_7729:
    case Q77_MODEL_7785:
      return startDigital(t);
    case Q77_MODEL_7746:
      keep(Q77_Sched7746_RefreshData(t, p));
      break;
    case Q77_MODEL_7762:
    case Q77_MODEL_7768: {
      const int n = model_ == Q77_MODEL_7762 ? 4 : 1;
      for (int c = 0; c < n; ++c) {
        // The counts read are the latched ones: a software latch first, unless
        // the channel's mode latches on its own (the measuring modes).
        const bool latch = config_.counter.latchOnRead;
        if (model_ == Q77_MODEL_7762) {
          if (latch) keep(Q77_Sched7762_SetControlReg(t, p, static_cast<std::uint8_t>(c), 0x02));
          keep(Q77_Sched7762_GetCounts(t, p, static_cast<std::uint8_t>(c), &counts_[c], nullptr));
        } else {
          if (latch) keep(Q77_Sched7768_SetControlReg(t, p, 0x02));
          keep(Q77_Sched7768_GetCounts(t, p, &counts_[0], nullptr));
        }
      }
      break;
    }
    default:
      break;
  }
  return status;
}

ModuleIo::ReadResult ModuleIo::takeRead(std::uint32_t hbd, std::uint32_t status) {
  const auto p = static_cast<std::uint8_t>(port_);
  switch (model_) {
    case Q77_MODEL_7741: {
      const bool good = Q77_STATUS_ANSWERED(status);
      for (int c = 0; c < 16; ++c) channels_[c].value = good ? std::optional<double>(ains_[c]) : std::nullopt;
      for (int c = 0; c < dacCount_; ++c)
        channels_[16 + c].value = good ? std::optional<double>(aouts_[c]) : std::nullopt;
      if (good && readTypes_ != types_)
        return {status, "the module's input ranges no longer match the configured types (changed by another "
                        "program?); putting them back"};
      return {status, ""};
    }
    case Q77_MODEL_7723:
      return {takeDigital(status, 48), ""};
    case Q77_MODEL_7727:
      return {takeDigital(status, 8), ""};
    case Q77_MODEL_7729:
      return {takeDigital(status, 16), ""};
    case Q77_MODEL_7785:
      return {takeDigital(status, 8), ""};
    case Q77_MODEL_7746:
      for (int c = 0; c < 4; ++c) {
        const double v = Q77_7746_GetCalibratedValue(hbd, p, static_cast<std::uint8_t>(c), nullptr);
        channels_[c].value = Q77_STATUS_ANSWERED(status) && std::fabs(v) < 1e99 ? std::optional<double>(v) : std::nullopt;
      }
      return {status, ""};
    case Q77_MODEL_7762:
    case Q77_MODEL_7768: {
      const int n = model_ == Q77_MODEL_7762 ? 4 : 1;
      for (int c = 0; c < n; ++c)
        channels_[c].value = Q77_STATUS_ANSWERED(status) ? std::optional<double>(counts_[c]) : std::nullopt;
      return {status, ""};
    }
    default:
      return {0, ""};
  }
}

}  // namespace q77bridge
