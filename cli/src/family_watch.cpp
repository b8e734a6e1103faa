// `watch`: repeats the reading of whatever family knows the module at a port,
// one line each time, until Ctrl+C (or --count readings).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "command_family.h"
#include "failure.h"
#include "stop_signal.h"

namespace q77cli {
namespace {

struct WatchArgs {
  std::string address;
  int port = 0;
  int intervalMs = 1000;
  // Zero can only be the default, since --count accepts numbers from 1 up.
  int count = 0;  // 0: until Ctrl+C
};

// "08:31:02.125", local time of the reading.
std::string clockText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Keeps the part within the second: 5125 ms since the epoch leaves 125.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return text;
}

void watch(const WatchArgs& args, const Globals& globals) {
  // Comes before the Connection because new threads inherit the signal mask of the thread that
  // starts them.
  catchStopSignals();
  Connection c(targetOf(args.address, globals));
  c.registerIoms();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::int16_t model = c.model(port);
  const CommandFamily* reader = nullptr;
  for (const CommandFamily* f : commandFamilies()) {
    // The null test skips families without a reading, watch itself among them. The loop goes on
    // after a match, so of two families accepting a model the later one would be used.
    if (f->watches != nullptr && f->watches(model)) reader = f;
  }
  if (reader == nullptr) {
    // The port is added to the code: port 9 gives 0x609. A model that is known but has no reader
    // gets the message without a code below.
    if (model == Q77_MODEL_NONE) throw CallFailed(modulePlace(c, port) + ": watch", Q77_ERR_NO_IOM + port);
    throw RunFailed(modulePlace(c, port) + ": watch: q77 has no reading for model " + std::to_string(model));
  }
  for (int n = 1; (args.count == 0 || n <= args.count) && !stopRequested(); ++n) {
    // The pause lies between readings, so the first comes at once and --count 3 pauses twice. A
    // stop during the pause ends the loop without another reading.
    if (n > 1 && !sleepUnlessStopped(args.intervalMs)) break;
    Reading r = reader->read(c, port, model);
    const std::string time = clockText();
    // Added after the family's own members, so it comes last in the object.
    r.json.add("time", time);
    print(globals, time + " " + r.text + "\n", r.json);
  }
}

void addCommands(CLI::App& app, const Globals& globals) {
  auto args = std::make_shared<WatchArgs>();
  CLI::App* command =
      app.add_subcommand("watch", "read the module at a port again and again, one line each time, until Ctrl+C");
  addAddress(*command, args->address);
  addIomPort(*command, args->port);
  command->add_option("-i,--interval", args->intervalMs, "ms between readings")
      ->capture_default_str()
      ->check(CLI::Range(0, 3600000));
  command->add_option("-n,--count", args->count, "stop after N readings (default: until Ctrl+C)")
      ->check(CLI::Range(1, 100000000));
  command->callback([args, &globals] { watch(*args, globals); });
}

}  // namespace

extern const CommandFamily kWatchFamily{"watch", addCommands, nullptr, nullptr};

}  // namespace q77cli
