// Counters 7762 (channels 0..3) and 7768 (channel 0):
// `counter ADDRESS PORT get|mode|preload|gate`. The library's counter caches
// (mode, preloads, common control) start empty in each run, so what a run
// sets is only known to that run; the module keeps counting as it was set.
#include <cstdio>
#include <map>
#include <memory>

#include "command_family.h"
#include "failure.h"

namespace q77cli {
namespace {

constexpr std::uint8_t kPreloadTrigger = 0x01;  // control register bits
constexpr std::uint8_t kLatchTrigger = 0x02;

// The 7762's calls; the 7768's take no channel and are wrapped to match.
struct CounterModel {
  std::int16_t id;
  int channels;
  std::uint32_t (*setControl)(Q77_HTRANSACT, std::uint8_t, std::uint8_t, std::uint8_t);
  std::uint32_t (*getCounts)(Q77_HTRANSACT, std::uint8_t, std::uint8_t, std::uint32_t*, std::uint16_t*);
  std::uint32_t (*getStatus)(Q77_HTRANSACT, std::uint8_t, std::uint8_t, std::uint16_t*);
  std::uint32_t (*getMode)(Q77_HTRANSACT, std::uint8_t, std::uint8_t, std::uint16_t*);
  std::uint32_t (*setPreload)(Q77_HTRANSACT, std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t);
  std::uint32_t (*setCommon)(Q77_HTRANSACT, std::uint8_t, std::uint16_t, std::uint8_t);
};

constexpr CounterModel k7762{Q77_MODEL_7762,
                             4,
                             Q77_Sched7762_SetControlReg,
                             Q77_Sched7762_GetCounts,
                             Q77_Sched7762_GetStatus,
                             Q77_Sched7762_GetMode,
                             Q77_Sched7762_SetPreload,
                             Q77_Sched7762_SetCommonControl};
constexpr CounterModel k7768{Q77_MODEL_7768,
                             1,
                             [](Q77_HTRANSACT t, std::uint8_t port, std::uint8_t, std::uint8_t reg) {
                               return Q77_Sched7768_SetControlReg(t, port, reg);
                             },
                             [](Q77_HTRANSACT t, std::uint8_t port, std::uint8_t, std::uint32_t* counts,
                                std::uint16_t* stamp) { return Q77_Sched7768_GetCounts(t, port, counts, stamp); },
                             [](Q77_HTRANSACT t, std::uint8_t port, std::uint8_t, std::uint16_t* status) {
                               return Q77_Sched7768_GetStatus(t, port, status);
                             },
                             [](Q77_HTRANSACT t, std::uint8_t port, std::uint8_t, std::uint16_t* mode) {
                               return Q77_Sched7768_GetMode(t, port, mode);
                             },
                             [](Q77_HTRANSACT t, std::uint8_t port, std::uint8_t, std::uint8_t index,
                                std::uint32_t value) { return Q77_Sched7768_SetPreload(t, port, index, value); },
                             Q77_Sched7768_SetCommonControl};

// The applications a mode is set by, with the settings a plain use takes.
enum class Application { Encoder, PulseGen, PwmGen, PulseMeas, PeriodMeas, FreqMeas };

const std::map<std::string, Application> kApplications{
    {"encoder", Application::Encoder},        {"pulse-gen", Application::PulseGen},
    {"pwm-gen", Application::PwmGen},         {"pulse-meas", Application::PulseMeas},
    {"period-meas", Application::PeriodMeas}, {"freq-meas", Application::FreqMeas},
};

void setApplication(Q77_HTRANSACT t, std::int16_t model, std::uint8_t port, std::uint8_t ch, Application app,
                    std::uint16_t clockMode) {
  const bool is7762 = model == Q77_MODEL_7762;
  switch (app) {
    case Application::Encoder:
      is7762 ? Q77_Sched7762_SetModeEncoder(t, port, ch, 0, 0, clockMode)
             : Q77_Sched7768_SetModeEncoder(t, port, 0, 0, clockMode);
      break;
    case Application::PulseGen:
      is7762 ? Q77_Sched7762_SetModePulseGen(t, port, ch, 0, 0, 0) : Q77_Sched7768_SetModePulseGen(t, port, 0, 0, 0);
      break;
    case Application::PwmGen:
      is7762 ? Q77_Sched7762_SetModePwmGen(t, port, ch, 0) : Q77_Sched7768_SetModePwmGen(t, port, 0);
      break;
    case Application::PulseMeas:
      is7762 ? Q77_Sched7762_SetModePulseMeas(t, port, ch, 1) : Q77_Sched7768_SetModePulseMeas(t, port, 1);
      break;
    case Application::PeriodMeas:
      is7762 ? Q77_Sched7762_SetModePeriodMeas(t, port, ch, 0) : Q77_Sched7768_SetModePeriodMeas(t, port, 0);
      break;
    case Application::FreqMeas:
      // X from the gate-time generator: counts per gate time.
      is7762 ? Q77_Sched7762_SetModeFreqMeas(t, port, ch, 1) : Q77_Sched7768_SetModeFreqMeas(t, port, 1);
      break;
  }
}

const CounterModel& modelAt(const Connection& c, std::uint8_t port, const std::string& what) {
  return c.requireModel(port, {Q77_MODEL_7762, Q77_MODEL_7768}, what) == Q77_MODEL_7762 ? k7762 : k7768;
}

void checkChannel(const CounterModel& m, int channel, const std::string& what) {
  if (channel >= m.channels)
    throw RunFailed(what + ": channel " + std::to_string(channel) + " is not a channel of the module (0.." +
                    std::to_string(m.channels - 1) + ")");
}

struct Count {
  int channel = 0;
  std::uint32_t counts = 0;
  std::uint16_t timestamp = 0;
  std::uint16_t status = 0;
};

// One transaction: latch (unless told not to) and read each channel.
std::vector<Count> readCounts(Connection& c, const CounterModel& m, std::uint8_t port, int first, int last, bool latch,
                              const std::string& what) {
  std::vector<Count> counts;
  for (int ch = first; ch <= last; ++ch) counts.push_back({ch});
  c.runChecked(
      [&](Q77_HTRANSACT t) {
        for (Count& n : counts) {
          const auto ch = static_cast<std::uint8_t>(n.channel);
          if (latch) m.setControl(t, port, ch, kLatchTrigger);
          m.getCounts(t, port, ch, &n.counts, &n.timestamp);
          m.getStatus(t, port, ch, &n.status);
        }
      },
      what);
  return counts;
}

Reading describe(const Connection& c, const CounterModel& m, std::uint8_t port, const std::vector<Count>& counts,
                 bool oneLine) {
  Reading r;
  std::vector<std::string> items;
  for (const Count& n : counts) {
    char line[160];
    if (oneLine) {
      std::snprintf(line, sizeof line, "%s%u", items.empty() ? "counts " : ", ", static_cast<unsigned>(n.counts));
    } else {
      std::snprintf(line, sizeof line, "  channel %d: counts %u, timestamp %u, status 0x%04X\n", n.channel,
                    static_cast<unsigned>(n.counts), n.timestamp, n.status);
    }
    r.text += line;
    items.push_back(JsonObject()
                        .add("channel", n.channel)
                        .add("counts", n.counts)
                        .add("timestamp", n.timestamp)
                        .add("status", n.status)
                        .str());
  }
  r.json.add("address", c.target().address).add("port", port).add("model", m.id).addRaw("channels", jsonArray(items));
  return r;
}

struct CounterArgs {
  std::string address;
  int port = 0;
  int channel = -1;  // get: -1 for every channel
  bool noLatch = false;
  std::string application;
  int clockMode = 3;
  int index = 0;
  std::int64_t value = 0;
  bool load = false;
  int gateMs = 1000;
  int timestampUnit = 0;
};

// Attaches, lets change act on the counter at the port, and prints the counts
// of its channel (or of all of them) after.
template <typename Change>
void withCounter(const CounterArgs& args, const Globals& globals, const std::string& verb, Change change) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::string what = modulePlace(c, port) + ": counter " + verb;
  const CounterModel& m = modelAt(c, port, what);
  if (args.channel >= 0) checkChannel(m, args.channel, what);
  JsonObject extra;
  std::string header = change(c, m, port, what, extra);
  const int first = args.channel < 0 ? 0 : args.channel;
  const int last = args.channel < 0 ? m.channels - 1 : args.channel;
  Reading r = describe(c, m, port, readCounts(c, m, port, first, last, !args.noLatch, what), false);
  const std::string extraJson = extra.str();
  if (extraJson != "{}") r.json.addRaw("set", extraJson);
  print(globals, modulePlace(c, port) + ":" + header + "\n" + r.text, r.json);
}

void addChannel(CLI::App& command, int& channel) {
  command.add_option("CHANNEL", channel, "channel, 0..3 (7768: 0)")->required()->check(CLI::Range(0, 3));
}

void addGate(CLI::App* counter, const std::shared_ptr<CounterArgs>& args, const Globals& globals);

void addCommands(CLI::App& app, const Globals& globals) {
  CLI::App* counter = app.add_subcommand("counter", "counter modules 7762 (channels 0..3) and 7768 (channel 0)");
  counter->require_subcommand(1);
  counter->footer(
      "The library's counter caches (mode, preloads, common control) start empty in every q77 run: the next\n"
      "run no longer knows what mode and preload set; the module keeps counting as set.\n");

  // ADDRESS and PORT come before the action: q77 counter ADDRESS PORT get.
  auto args = std::make_shared<CounterArgs>();
  addAddress(*counter, args->address);
  addIomPort(*counter, args->port);

  CLI::App* get = counter->add_subcommand("get", "latch and read the counts, latch timestamp and status");
  get->add_option("-c,--channel", args->channel, "only this channel (default: every channel)")->check(CLI::Range(0, 3));
  get->add_flag("--no-latch", args->noLatch, "read the counts latched before, without latching now");
  get->callback([args, &globals] {
    withCounter(
        *args, globals, "get",
        [](Connection&, const CounterModel&, std::uint8_t, const std::string&, JsonObject&) { return std::string(); });
  });

  CLI::App* mode = counter->add_subcommand(
      "mode", "set a channel's mode by application: encoder, pulse-gen, pwm-gen, pulse-meas, period-meas, freq-meas");
  addChannel(*mode, args->channel);
  mode->add_option("APPLICATION", args->application, "the application")
      ->required()
      ->check(CLI::IsMember(kApplications));
  mode->add_option("--clock", args->clockMode, "encoder clock mode 0..7 (3: Qx4)")
      ->capture_default_str()
      ->check(CLI::Range(0, 7));
  mode->callback([args, &globals] {
    withCounter(
        *args, globals, "mode",
        [&](Connection& c, const CounterModel& m, std::uint8_t port, const std::string& what, JsonObject& extra) {
          const auto ch = static_cast<std::uint8_t>(args->channel);
          c.runChecked(
              [&](Q77_HTRANSACT t) {
                setApplication(t, m.id, port, ch, kApplications.at(args->application),
                               static_cast<std::uint16_t>(args->clockMode));
              },
              what);
          std::uint16_t word = 0;
          c.runChecked([&](Q77_HTRANSACT t) { m.getMode(t, port, ch, &word); }, what);
          char text[96];
          std::snprintf(text, sizeof text, " channel %d mode 0x%04X (%s)", args->channel, word,
                        args->application.c_str());
          extra.add("mode", word).add("application", args->application);
          return std::string(text);
        });
  });

  addGate(counter, args, globals);

  CLI::App* preload = counter->add_subcommand("preload", "set preload 0 or 1 of a channel");
  addChannel(*preload, args->channel);
  preload->add_option("INDEX", args->index, "preload 0 or 1")->required()->check(CLI::Range(0, 1));
  preload->add_option("VALUE", args->value, "-2147483648..4294967295")
      ->required()
      ->check(CLI::Range(static_cast<std::int64_t>(-2147483648LL), static_cast<std::int64_t>(4294967295LL)));
  preload->add_flag("--load", args->load, "load preload 0 into the counter now (the control register's trigger)");
  preload->callback([args, &globals] {
    withCounter(
        *args, globals, "preload",
        [&](Connection& c, const CounterModel& m, std::uint8_t port, const std::string& what, JsonObject& extra) {
          const auto ch = static_cast<std::uint8_t>(args->channel);
          const auto value = static_cast<std::uint32_t>(args->value);
          c.runChecked(
              [&](Q77_HTRANSACT t) {
                m.setPreload(t, port, ch, static_cast<std::uint8_t>(args->index), value);
                if (args->load) m.setControl(t, port, ch, kPreloadTrigger);
              },
              what);
          extra.add("preload", args->index).add("value", value).add("loaded", args->load);
          return " channel " + std::to_string(args->channel) + " preload " + std::to_string(args->index) + " = " +
                 std::to_string(value) + (args->load ? ", loaded" : "");
        });
  });
}

void addGate(CLI::App* counter, const std::shared_ptr<CounterArgs>& args, const Globals& globals) {
  CLI::App* gate = counter->add_subcommand(
      "gate", "set the gate time of the frequency measurement (ms, 2..16383, even) and the latch timestamp's unit");
  gate->add_option("MS", args->gateMs, "gate time in ms; an odd one loses its lowest bit")
      ->required()
      ->check(CLI::Range(2, 16383));
  gate->add_option("--timestamp-unit", args->timestampUnit, "0: 1 us, 1: 10 us, 2: 100 us, 3: 1 ms")
      ->capture_default_str()
      ->check(CLI::Range(0, 3));
  gate->callback([args, &globals] {
    withCounter(
        *args, globals, "gate",
        [&](Connection& c, const CounterModel& m, std::uint8_t port, const std::string& what, JsonObject& extra) {
          const auto gateMs = static_cast<std::uint16_t>(args->gateMs & ~1);
          c.runChecked(
              [&](Q77_HTRANSACT t) { m.setCommon(t, port, gateMs, static_cast<std::uint8_t>(args->timestampUnit)); },
              what);
          extra.add("gate_ms", gateMs).add("timestamp_unit", args->timestampUnit);
          return " gate time " + std::to_string(gateMs) + " ms, timestamp unit " + std::to_string(args->timestampUnit);
        });
  });
}

bool watches(std::int16_t model) { return model == Q77_MODEL_7762 || model == Q77_MODEL_7768; }

Reading read(Connection& c, std::uint8_t port, std::int16_t, const WatchOptions&) {
  const std::string what = modulePlace(c, port) + ": read";
  const CounterModel& m = modelAt(c, port, what);
  return describe(c, m, port, readCounts(c, m, port, 0, m.channels - 1, true, what), true);
}

}  // namespace

extern const CommandFamily kCounterFamily{"counter", addCommands, watches, read};

}  // namespace q77cli
