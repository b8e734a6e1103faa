// `watch`: repeats the reading of whatever family knows the module at a port,
// one line each time, on a fixed schedule, until Ctrl+C (or --count
// readings). A failed reading is printed and counted, and watching goes on; a
// reading whose value could be wrong (a reset flag, a 7741 whose ranges no
// longer match its types) says so on its line. A summary ends the run.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>

#include "command_family.h"
#include "failure.h"
#include "stop_signal.h"

namespace q77cli {
namespace {

struct WatchArgs {
  std::string address;
  int port = 0;
  double interval = 1.0;  // seconds
  int count = 0;          // 0: until Ctrl+C
  bool changes = false;
  WatchOptions options;
  bool exactJunction = false;
};

// "2027-01-02T08:31:02.125Z": the reading's time in UTC.
std::string utcText(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
  return text;
}

// A reset flag raised with the answer: the module (or the MM) may have lost
// what was set, so the value may not be read as it was meant to.
std::string flagWarning(std::uint32_t code) {
  if (Q77_STATUS_CLASS(code) == Q77_ERR_IOM_RESET)
    return statusText(code) + "; settings may have been lost (q77 iom ADDRESS PORT clear 0x80 clears the flag)";
  return statusText(code);
}

struct Tally {
  int readings = 0, failed = 0, flagged = 0, printed = 0;
};

void watch(const WatchArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  c.keepFlagsQuiet();
  c.takeFlag();  // what attaching saw was reported already
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::int16_t model = c.model(port);
  const CommandFamily* reader = nullptr;
  for (const CommandFamily* f : commandFamilies()) {
    if (f->watches != nullptr && f->watches(model)) reader = f;
  }
  if (reader == nullptr) {
    if (model == Q77_MODEL_NONE) throw CallFailed(modulePlace(c, port) + ": watch", Q77_ERR_NO_IOM + port);
    throw RunFailed(modulePlace(c, port) + ": watch: q77 has no reading for model " + std::to_string(model));
  }
  if (!args.options.types.empty() && model != Q77_MODEL_7741)
    throw RunFailed(modulePlace(c, port) + ": watch: --type is for a 7741");

  Tally tally;
  std::string last;
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(args.interval));
  const auto start = std::chrono::steady_clock::now();
  for (int n = 1; args.count == 0 || n <= args.count; ++n) {
    // A fixed schedule: reading n starts at start + (n - 1) * interval; one
    // that ran late does not push the later ones back.
    if (n > 1) {
      const auto due = start + (n - 1) * interval;
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      if (!sleepUnlessStopped(static_cast<int>(std::max<long long>(0, wait.count())))) break;
    }
    if (stopRequested()) break;
    const std::string time = utcText(std::chrono::system_clock::now());
    Reading r;
    std::string failure;
    std::uint32_t failureCode = 0;
    try {
      r = reader->read(c, port, model, args.options);
    } catch (const Interrupted&) {
      break;
    } catch (const CallFailed& e) {
      failure = e.what();
      failureCode = e.code();
    } catch (const RunFailed& e) {
      failure = e.what();
    }
    ++tally.readings;
    const std::uint32_t flag = c.takeFlag();
    if (failure.empty() && r.warning.empty() && flag != 0) {
      r.status = flag;
      r.warning = flagWarning(flag);
    }
    if (!failure.empty()) {
      ++tally.failed;
      JsonObject json;
      json.add("time", time).add("error", failure);
      if (failureCode != 0) json.add("status", failureCode).add("status_text", statusText(failureCode));
      if (globals.csv)
        std::cerr << "q77: " << time << " " << failure << "\n";
      else
        print(globals, time + " failed: " + failure + "\n", json);
      last.clear();
      continue;
    }
    if (!r.warning.empty()) ++tally.flagged;
    // --changes: only readings that differ from the one before (their flags included).
    const std::string shown = r.text + (r.warning.empty() ? "" : " [" + r.warning + "]");
    if (args.changes && shown == last) continue;
    last = shown;
    ++tally.printed;
    JsonObject json;
    json.add("time", time);
    for (const auto& [key, value] : r.json.json().items()) json.addJson(key, value);
    json.add("status", r.status);
    if (!r.warning.empty()) json.add("warning", r.warning);
    print(globals, time + " " + shown + "\n", json);
  }
  char text[200];
  std::snprintf(text, sizeof text, "--- %s port %d: %d readings, %d failed, %d flagged ---\n", args.address.c_str(),
                args.port, tally.readings, tally.failed, tally.flagged);
  if (globals.json) {
    std::cout << JsonObject()
                     .add("address", args.address)
                     .add("port", args.port)
                     .add("readings", tally.readings)
                     .add("failed", tally.failed)
                     .add("flagged", tally.flagged)
                     .str()
              << "\n";
  } else {
    (globals.csv ? std::cerr : std::cout) << text;
  }
  std::cout.flush();
  if (tally.readings > 0 && tally.failed == tally.readings)
    throw RunFailed(args.address + " port " + std::to_string(args.port) + ": watch: every reading failed");
}

void addCommands(CLI::App& app, const Globals& globals) {
  auto args = std::make_shared<WatchArgs>();
  CLI::App* command = app.add_subcommand(
      "watch", "read the module at a port again and again, one line each time, until Ctrl+C");
  addAddress(*command, args->address);
  addIomPort(*command, args->port);
  command->add_option("-i,--interval", args->interval, "seconds from one reading's start to the next (0.2: 200 ms)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 3600.0));
  command->add_option("-n,--count", args->count, "stop after N readings (default: until Ctrl+C)")
      ->check(CLI::Range(1, 100000000));
  command->add_flag("--changes", args->changes, "print a reading only when it differs from the one before");
  command
      ->add_option("-t,--type", args->options.types,
                   "7741: input types as ain takes them (K, 3=10v); without it the module's ranges, in volts")
      ->check(ainTypeValidator());
  command->add_option("-u,--units", args->options.units, "7741: temperature unit, C or F")
      ->capture_default_str()
      ->transform(CLI::IsMember({"C", "F"}, CLI::ignore_case));
  CLI::Option* exact = command->add_flag("--exact-cj", args->exactJunction,
                                         "7741 thermocouples: the exact cold-junction method (the default)");
  command
      ->add_flag("--additive-cj", args->options.additiveJunction,
                 "7741 thermocouples: the library's additive cold-junction method instead")
      ->excludes(exact);
  command->footer(
      "Each line starts with the reading's time in UTC (ISO 8601). A failed reading is printed and counted;\n"
      "watching goes on. A value that could be wrong carries [why] (--json: \"status\" and \"warning\").\n"
      "Ctrl+C (or --count) ends it with a summary; exit status 1 only when every reading failed.\n");
  command->callback([args, &globals] { watch(*args, globals); });
}

}  // namespace

extern const CommandFamily kWatchFamily{"watch", addCommands, nullptr, nullptr};

}  // namespace q77cli
