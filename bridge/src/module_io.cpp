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

bool bit(const std::array<std::uint8_t, 6>& image, int n) { return (image[n / 8] >> (n % 8)) & 1u; }

}  // namespace

ModuleIo::ModuleIo(int port, int model, const ModuleConfig* config, double defaultDeadband)
    : port_(port), model_(model), config_(config ? *config : ModuleConfig{}), deadband_(defaultDeadband) {
  config_.port = port;
  if (config_.deadband) deadband_ = *config_.deadband;
  switch (model) {
    case Q77_MODEL_7741:
      for (int c = 0; c < 16; ++c) {
        const auto type = config_.ainTypes.count(c) ? config_.ainTypes.at(c) : std::uint8_t{2};
        channels_.push_back({"ain" + std::to_string(c), ainUnit(type, config_.fahrenheit), type <= 1, true, {}});
      }
      break;  // the outputs follow in start(), once their number is known
    case Q77_MODEL_7723:
      addChannels("in", 48, "", true, false);
      addChannels("out", 48, "", true, false);
      break;
    case Q77_MODEL_7727:
      addChannels("in", 8, "", true, false);
      addChannels("out", 8, "", true, false);
      break;
    case Q77_MODEL_7729:
      addChannels("in", 16, "", true, false);
      addChannels("out", 16, "", true, false);
      break;
    case Q77_MODEL_7785:
      addChannels("relay", 8, "", true, false);
      addChannels("in", 8, "", true, false);
      break;
    case Q77_MODEL_7746:
      for (int c = 0; c < 4; ++c) {
        const auto s = config_.strain.find(c);
        channels_.push_back({"ch" + std::to_string(c), s == config_.strain.end() ? "" : s->second.unit, false, true, {}});
      }
      break;
    case Q77_MODEL_7762:
      addChannels("counts", 4, "count", true, false);
      break;
    case Q77_MODEL_7768:
      addChannels("counts", 1, "count", true, false);
      break;
    default:
      break;  // a model the bridge cannot read is shown in the health only
  }
}

void ModuleIo::addChannels(const char* prefix, int count, const std::string& unit, bool integral, bool analog) {
  for (int c = 0; c < count; ++c) channels_.push_back({prefix + std::to_string(c), unit, integral, analog, {}});
}

bool ModuleIo::publishes(const ChannelValue& channel) const {
  return config_.publish && (!config_.channels || config_.channels->count(channel.name));
}

std::string ModuleIo::start(const Link& link) {
  const auto p = static_cast<std::uint8_t>(port_);
  switch (model_) {
    case Q77_MODEL_7741: {
      std::array<std::uint8_t, kAllTypes> types{};
      types.fill(2);
      for (const auto& [c, type] : config_.ainTypes) types[c] = type;
      runTransaction(link, [&](Q77_HTRANSACT t) {
        Q77_Sched7741_SetAinTypes(t, p, types.data());
        Q77_Sched7741_SetTempUnits(t, p, config_.fahrenheit ? 1 : 0);
        // Compensating the cold junction through its emf is right also where
        // the thermocouple is not linear.
        Q77_Sched7741_SetColdJunctionMode(t, p, Q77_7741_ALL_CHANNELS, 1);
        Q77_Sched7741_GetCalData(t, p, nullptr);
      });
      // The outputs the module's EEPROM calibrates are the ones that answer.
      dacCount_ = 0;
      while (dacCount_ < 8) {
        double volts = 0;
        if (runTransaction(link, [&](Q77_HTRANSACT t) { Q77_Sched7741_GetAout(t, p, static_cast<std::uint8_t>(dacCount_), &volts); }) != 0)
          break;
        ++dacCount_;
      }
      addChannels("aout", dacCount_, "V", false, true);
      return "";
    }
    case Q77_MODEL_7746: {
      std::string note;
      for (int c = 0; c < 4; ++c) {
        const std::uint32_t restored = Q77_7746_RestoreCalibrations(link.hbd, p, link.timeoutMs, static_cast<std::uint8_t>(c));
        std::string state = restored == 0 ? "saved" : "none";
        const auto s = config_.strain.find(c);
        if (restored != 0 && s != config_.strain.end() && (s->second.offset || s->second.scale || s->second.tare)) {
          Q77_7746_SetCalibrations(link.hbd, p, static_cast<std::uint8_t>(c), s->second.offset.value_or(0.0),
                                   s->second.scale.value_or(1.0), s->second.tare.value_or(0.0));
          state = "configured";
        } else if (restored == 0 && s != config_.strain.end() && s->second.tare) {
          Q77_7746_SetCalibrations(link.hbd, p, static_cast<std::uint8_t>(c), Q77_7746_GetOffset(link.hbd, p, c),
                                   Q77_7746_GetScale(link.hbd, p, c), *s->second.tare);
        }
        note += (c ? "," : "") + state;
      }
      return note;
    }
    case Q77_MODEL_7762:
    case Q77_MODEL_7768: {
      const CounterSetup& setup = config_.counter;
      if (!setup.gateMs && setup.modes.empty()) return "";
      runTransaction(link, [&](Q77_HTRANSACT t) {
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
      return "";
    }
    default:
      return "";
  }
}

std::uint32_t ModuleIo::readDigital(const Link& link, int channels) {
  const auto p = static_cast<std::uint8_t>(port_);
  const std::uint32_t status = runTransaction(link, [&](Q77_HTRANSACT t) {
    switch (model_) {
      case Q77_MODEL_7723:
        Q77_Sched7723_GetInputs(t, p, inputs_.data());
        Q77_Sched7723_GetOutputs(t, p, outputs_.data());
        break;
      case Q77_MODEL_7727:
        Q77_Sched7727_GetInputs(t, p, inputs_.data());
        Q77_Sched7727_GetOutputs(t, p, outputs_.data());
        break;
      case Q77_MODEL_7729:
        Q77_Sched7729_GetInputs(t, p, inputs_.data());
        Q77_Sched7729_GetOutputs(t, p, outputs_.data());
        break;
      default:  // 7785: relays first
        Q77_Sched7785_GetOutputs(t, p, outputs_.data());
        Q77_Sched7785_GetInputs(t, p, inputs_.data());
        break;
    }
  });
  // The relay module's channels list its relays first, the others their inputs.
  const bool relaysFirst = model_ == Q77_MODEL_7785;
  for (int c = 0; c < channels; ++c) {
    ChannelValue& in = channels_[static_cast<std::size_t>(relaysFirst ? channels + c : c)];
    ChannelValue& out = channels_[static_cast<std::size_t>(relaysFirst ? c : channels + c)];
    in.value = status == 0 ? std::optional<double>(bit(inputs_, c)) : std::nullopt;
    out.value = status == 0 ? std::optional<double>(bit(outputs_, c)) : std::nullopt;
  }
  return status;
}

std::uint32_t ModuleIo::read(const Link& link) {
  const auto p = static_cast<std::uint8_t>(port_);
  std::uint32_t status = 0;
  switch (model_) {
    case Q77_MODEL_7741:
      // The calibration readings come first, so the inputs of the same
      // transaction are converted with them.
      status = runTransaction(link, [&](Q77_HTRANSACT t) {
        Q77_Sched7741_GetCalData(t, p, nullptr);
        Q77_Sched7741_GetAins(t, p, ains_.data(), 1);
        for (int c = 0; c < dacCount_; ++c) Q77_Sched7741_GetAout(t, p, static_cast<std::uint8_t>(c), &aouts_[c]);
      });
      for (int c = 0; c < 16; ++c) channels_[c].value = status == 0 ? std::optional<double>(ains_[c]) : std::nullopt;
      for (int c = 0; c < dacCount_; ++c)
        channels_[16 + c].value = status == 0 ? std::optional<double>(aouts_[c]) : std::nullopt;
      return status;
    case Q77_MODEL_7723:
      return readDigital(link, 48);
    case Q77_MODEL_7727:
      return readDigital(link, 8);
    case Q77_MODEL_7729:
      return readDigital(link, 16);
    case Q77_MODEL_7785:
      return readDigital(link, 8);
    case Q77_MODEL_7746:
      status = runTransaction(link, [&](Q77_HTRANSACT t) { Q77_Sched7746_RefreshData(t, p); });
      for (int c = 0; c < 4; ++c) {
        const double v = Q77_7746_GetCalibratedValue(link.hbd, p, static_cast<std::uint8_t>(c), nullptr);
        channels_[c].value = status == 0 && std::fabs(v) < 1e99 ? std::optional<double>(v) : std::nullopt;
      }
      return status;
    case Q77_MODEL_7762:
    case Q77_MODEL_7768: {
      const int n = model_ == Q77_MODEL_7762 ? 4 : 1;
      status = runTransaction(link, [&](Q77_HTRANSACT t) {
        for (int c = 0; c < n; ++c) {
          // The counts read are the latched ones: a software latch first, unless
          // the channel's mode latches on its own (the measuring modes).
          const bool latch = config_.counter.latchOnRead;
          if (model_ == Q77_MODEL_7762) {
            if (latch) Q77_Sched7762_SetControlReg(t, p, static_cast<std::uint8_t>(c), 0x02);
            Q77_Sched7762_GetCounts(t, p, static_cast<std::uint8_t>(c), &counts_[c], nullptr);
          } else {
            if (latch) Q77_Sched7768_SetControlReg(t, p, 0x02);
            Q77_Sched7768_GetCounts(t, p, &counts_[0], nullptr);
          }
        }
      });
      for (int c = 0; c < n; ++c) channels_[c].value = status == 0 ? std::optional<double>(counts_[c]) : std::nullopt;
      return status;
    }
    default:
      return 0;
  }
}

}  // namespace q77bridge
