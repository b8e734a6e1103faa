// Strain gauge 7746: `strain ADDRESS PORT [--raw]`, and the calibration
// routines `strain ADDRESS PORT zero|span|tare|save`. The library's host-side
// calibrations start empty in each run, so a run restores those the module
// keeps in its EEPROM before it reads calibrated values.
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "command_family.h"
#include "failure.h"
#include "stop_signal.h"

namespace q77cli {
namespace {

constexpr int kChannels = 4;
// How long a run waits for the first conversion of every channel: a channel
// at the slowest rate converts every 145 ms.
constexpr auto kFirstConversionWait = std::chrono::milliseconds(Q77_7746_STALL_MIN_MS);
// Pause between two refreshes in readChannels, short against the 145 ms a slow channel takes.
constexpr auto kPollPause = std::chrono::milliseconds(10);

// restoreCalibrations writes restored and readChannels writes the other members, so neither undoes
// the other's work on the same array.
struct Channel {
  bool restored = false;  // false: no valid record in the EEPROM, uncalibrated
  double value = 0.0;
  std::int32_t conversions = 0;
  double offset = 0.0, scale = 1.0, tare = 0.0;
  std::int32_t word = 0;
  std::uint8_t counter = 0;
};

using Channels = std::array<Channel, kChannels>;

// A record with a wrong checksum (the EEPROM of a new module is blank) leaves
// the channel uncalibrated. So does a module that reports its reset flag (the
// restore stops at that EEPROM read, which then ends with the flag): the flag
// is noted, so the readings are flagged, and q77 clears no flag. Any other
// failure ends the run.
void restoreCalibrations(Connection& c, std::uint8_t port, Channels& channels, const std::string& what) {
  for (int ch = 0; ch < kChannels; ++ch) {
    const std::uint32_t result = c.call([&] {
      return Q77_7746_RestoreCalibrations(Connection::kHbd, port, c.target().timeoutMs, static_cast<std::uint8_t>(ch));
    });
    const std::uint32_t access = result & ~Q77_ERR_CAL_STORE;
    if (result != Q77_ERR_CAL_STORE && (result & Q77_ERR_CAL_STORE) != 0 &&
        Q77_STATUS_CLASS(access) == Q77_ERR_IOM_RESET) {
      c.noteFlag(access, what + ": restore channel " + std::to_string(ch) + "'s calibration");
      channels[ch].restored = false;
      continue;
    }
    if (result != Q77_ERR_NONE && result != Q77_ERR_CAL_STORE)
      throw CallFailed(what + ": restore channel " + std::to_string(ch) + "'s calibration", result,
                       StatusContext::StrainCalibration);
    channels[ch].restored = result == Q77_ERR_NONE;
  }
}

// Refreshes until every channel has brought a conversion, or the wait is over.
void readChannels(Connection& c, std::uint8_t port, Channels& channels, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + kFirstConversionWait;
  for (;;) {
    std::int32_t words[kChannels]{};
    std::uint8_t counters[kChannels]{};
    c.runChecked(
        [&](Q77_HTRANSACT t) {
          Q77_Sched7746_RefreshData(t, port);
          Q77_Sched7746_GetValues(t, port, words, counters);
        },
        what);
    bool allConverted = true;
    for (int ch = 0; ch < kChannels; ++ch) {
      Channel& s = channels[ch];
      const auto n = static_cast<std::uint8_t>(ch);
      s.value = Q77_7746_GetCalibratedValue(Connection::kHbd, port, n, &s.conversions);
      s.offset = Q77_7746_GetOffset(Connection::kHbd, port, n);
      s.scale = Q77_7746_GetScale(Connection::kHbd, port, n);
      s.tare = Q77_7746_GetTare(Connection::kHbd, port, n);
      s.word = words[ch];
      s.counter = counters[ch];
      allConverted = allConverted && s.conversions > 0;
    }
    if (allConverted || std::chrono::steady_clock::now() >= deadline) return;
    if (!sleepUnlessStopped(static_cast<int>(kPollPause.count()))) throw Interrupted();
  }
}

// "0.0324117", or what a value beyond the converter's range means.
std::string valueText(const Channel& s) {
  // Tested first, because without a conversion the value says nothing. Values from 1e100 up, or
  // from -1e100 down, are taken as marks for out of range and not as measurements.
  if (s.conversions == 0) return "no conversion";
  if (s.value >= 1e100) return "above range";
  if (s.value <= -1e100) return "below range";
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", s.value);
  return text;
}

// Has the same limits and order of tests as valueText, and describe repeats the limits for the
// JSON value. Change them together, or "inside" could stand beside a null.
const char* rangeText(const Channel& s) {
  if (s.conversions == 0) return "none";
  if (s.value >= 1e100) return "above";
  if (s.value <= -1e100) return "below";
  return "inside";
}

// With oneLine the text is four values separated by commas, as watch needs it; otherwise each
// channel gets its own line, with a second one for raw. The JSON does not depend on oneLine.
Reading describe(const Connection& c, std::uint8_t port, const Channels& channels, bool raw, bool oneLine) {
  Reading r;
  std::vector<std::string> items;
  for (int ch = 0; ch < kChannels; ++ch) {
    const Channel& s = channels[ch];
    char line[200];
    if (oneLine) {
      std::snprintf(line, sizeof line, "%s%s", ch ? ", " : "", valueText(s).c_str());
    } else {
      std::snprintf(line, sizeof line, "  %d  %-13s offset %.7g, scale %.7g, tare %.7g, %s\n", ch, valueText(s).c_str(),
                    s.offset, s.scale, s.tare, s.restored ? "restored" : "uncalibrated");
    }
    r.text += line;
    if (raw && !oneLine) {
      // The cast makes a negative word print as its eight hex digits: -1 gives 0xFFFFFFFF. The
      // JSON member further down keeps the signed number.
      std::snprintf(line, sizeof line, "     word 0x%08X, counter %u\n", static_cast<unsigned>(s.word), s.counter);
      r.text += line;
    }
    JsonObject item;
    item.add("channel", ch).add("conversions", s.conversions);
    // A reading out of range or not yet taken becomes null, so the member is present for every
    // channel and "range" tells the reason.
    if (s.conversions > 0 && s.value < 1e100 && s.value > -1e100)
      item.add("value", s.value);
    else
      item.addRaw("value", "null");
    item.add("range", rangeText(s))
        .add("offset", s.offset)
        .add("scale", s.scale)
        .add("tare", s.tare)
        .add("restored", s.restored);
    if (raw) item.add("word", s.word).add("counter", s.counter);
    items.push_back(item.str());
  }
  r.json.add("address", c.target().address)
      .add("port", port)
      .add("model", Q77_MODEL_7746)
      .addRaw("channels", jsonArray(items));
  return r;
}

struct StrainArgs {
  std::string address;
  int port = 0;
  bool raw = false;
  int channel = 0;
  double span = 0.0;
  int samples = 16;
  bool save = false;
};

enum class Routine { Zero, Span, Tare };

// A calibration routine on one channel, after the EEPROM's calibrations were
// restored, then the channels read. Zero, span and tare act on the library's
// host-side calibration of this run; with --save the channel's offset and
// scale then go to the module's EEPROM, where the next run restores them from.
void calibrate(const StrainArgs& args, const Globals& globals, Routine routine) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const auto ch = static_cast<std::uint8_t>(args.channel);
  const char* names[] = {"zero", "span", "tare"};
  const std::string what = modulePlace(c, port) + ": strain " + names[static_cast<int>(routine)];
  c.requireModel(port, {Q77_MODEL_7746}, what);
  Channels channels{};
  restoreCalibrations(c, port, channels, what);
  const int timeout = c.target().timeoutMs;
  const auto samples = static_cast<std::uint32_t>(args.samples);
  const std::uint32_t result = c.call([&] {
    switch (routine) {
      case Routine::Zero:
        return Q77_7746_RegisterZero(Connection::kHbd, port, timeout, ch, samples);
      case Routine::Span:
        return Q77_7746_RegisterSpan(Connection::kHbd, port, timeout, ch, samples, args.span);
      case Routine::Tare:
        return Q77_7746_RegisterTare(Connection::kHbd, port, timeout, ch, samples);
    }
    return Q77_ERR_BAD_ARGUMENT;
  });
  check(result, what + " channel " + std::to_string(args.channel), StatusContext::StrainCalibration);
  const bool save = args.save && routine != Routine::Tare;
  if (save) {
    check(c.call([&] { return Q77_7746_SaveCalibrations(Connection::kHbd, port, timeout, ch); }),
          what + " channel " + std::to_string(args.channel) + ": save", StatusContext::StrainCalibration);
  }
  readChannels(c, port, channels, what);
  channels[ch].restored = channels[ch].restored || save;
  Reading r = describe(c, port, channels, args.raw, false);
  r.json.add("routine", names[static_cast<int>(routine)]).add("channel", args.channel).add("saved", save);
  print(globals, modulePlace(c, port) + ": " + names[static_cast<int>(routine)] + " channel " +
                     std::to_string(args.channel) + "\n" + r.text,
        r.json);
}

void strain(const StrainArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::string what = modulePlace(c, port) + ": strain";
  c.requireModel(port, {Q77_MODEL_7746}, what);
  Channels channels{};
  restoreCalibrations(c, port, channels, what);
  readChannels(c, port, channels, what);
  const Reading r = describe(c, port, channels, args.raw, false);
  print(globals, modulePlace(c, port) + ":\n" + r.text, r.json);
}

void addCommands(CLI::App& app, const Globals& globals) {
  auto args = std::make_shared<StrainArgs>();
  CLI::App* command =
      app.add_subcommand("strain", "read the calibrated values of a 7746 strain-gauge module's four bridge channels");
  addAddress(*command, args->address);
  addIomPort(*command, args->port);
  command->add_flag("--raw", args->raw, "also print each channel's sample word and conversion counter");
  command->footer(
      "A run restores the calibrations kept in the module's EEPROM first. A channel without a valid\n"
      "record reads uncalibrated (offset 0, scale 1).\n"
      "It waits up to 2 s for a first conversion of every channel.\n"
      "zero, span and tare hold for the run only (the library keeps them on the host); --save stores the\n"
      "offset and scale in the module's EEPROM for later runs. The EEPROM keeps no tare.\n");
  command->callback([command, args, &globals] {
    if (command->get_subcommands().empty()) strain(*args, globals);
  });
  command->add_option("--samples", args->samples, "zero, span, tare: the conversions each routine averages")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000));
  const auto addChannel = [&](CLI::App* routine) {
    routine->add_option("CHANNEL", args->channel, "bridge channel 0..3")->required()->check(CLI::Range(0, 3));
  };
  CLI::App* zero = command->add_subcommand("zero", "the channel's offset := its mean reading now (unloaded)");
  addChannel(zero);
  zero->callback([args, &globals] { calibrate(*args, globals, Routine::Zero); });
  CLI::App* span = command->add_subcommand("span", "the channel's scale := VALUE / (mean reading - offset), loaded");
  addChannel(span);
  span->add_option("VALUE", args->span, "what the load on the channel is, in the unit the values take")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double v = 0.0;
            if (!CLI::detail::lexical_cast(text, v) || !std::isfinite(v) || v == 0.0)
              return "'" + text + "' is not a finite, non-zero value";
            return {};
          },
          "VALUE"));
  span->callback([args, &globals] { calibrate(*args, globals, Routine::Span); });
  CLI::App* tare = command->add_subcommand("tare", "the channel's tare := its calibrated value now");
  addChannel(tare);
  tare->callback([args, &globals] { calibrate(*args, globals, Routine::Tare); });
  command->add_flag("--save", args->save,
                    "zero, span: then write the channel's offset and scale to the module's EEPROM, where later runs "
                    "restore them from");
}

bool watches(std::int16_t model) { return model == Q77_MODEL_7746; }

// watch restores the calibrations once, before its first reading.
Reading read(Connection& c, std::uint8_t port, std::int16_t, const WatchOptions&) {
  static std::array<bool, 16> restoredPorts{};
  static Channels channels{};
  const std::string what = modulePlace(c, port) + ": read";
  if (!restoredPorts.at(port)) {
    restoreCalibrations(c, port, channels, what);
    restoredPorts[port] = true;
  }
  readChannels(c, port, channels, what);
  return describe(c, port, channels, false, true);
}

}  // namespace

extern const CommandFamily kStrainFamily{"strain", addCommands, watches, read};

}  // namespace q77cli
