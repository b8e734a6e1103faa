// Analog inputs of the 7741: `ain ADDRESS PORT [--type ...] [--units F]`.
// Every reading takes the calibration readings (GetCalData) first, in the
// same transaction, and checks the module's ranges against the types.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <iostream>
#include <optional>

#include "command_family.h"
#include "failure.h"

namespace q77cli {
namespace {

constexpr int kInputs = 16;
constexpr int kTypeCount = 13;

struct AinType {
  const char* key;   // what --type takes
  const char* name;  // what the output shows
  const char* unit;  // empty: the unit is the temperature unit
  const char* format;
};

// Indexed by the module's type code.
constexpr std::array<AinType, kTypeCount> kTypes{{
    {"binlg", "binary LG", "counts", "%.0f"},
    {"binhg", "binary HG", "counts", "%.0f"},
    {"10v", "10 V", "V", "%.6f"},
    {"100mv", "100 mV", "V", "%.7f"},
    {"b", "TC B", "", "%.2f"},
    {"c", "TC C", "", "%.2f"},
    {"e", "TC E", "", "%.2f"},
    {"j", "TC J", "", "%.2f"},
    {"k", "TC K", "", "%.2f"},
    {"n", "TC N", "", "%.2f"},
    {"r", "TC R", "", "%.2f"},
    {"s", "TC S", "", "%.2f"},
    {"t", "TC T", "", "%.2f"},
}};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::optional<std::uint8_t> typeCode(const std::string& text) {
  const std::string key = lower(text);
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (key == kTypes[i].key || key == std::to_string(i)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// One --type value: "K" for every channel, or "3=10v" for channel 3.
struct TypeChoice {
  int channel;  // -1: every channel
  std::uint8_t code;
};

std::optional<TypeChoice> parseChoice(const std::string& text) {
  const auto equals = text.find('=');
  if (equals == std::string::npos) {
    const auto code = typeCode(text);
    if (!code) return std::nullopt;
    return TypeChoice{-1, *code};
  }
  const std::string channel = text.substr(0, equals);
  if (channel.empty() || channel.size() > 2 || !std::all_of(channel.begin(), channel.end(), ::isdigit))
    return std::nullopt;
  const int n = std::stoi(channel);
  const auto code = typeCode(text.substr(equals + 1));
  if (n >= kInputs || !code) return std::nullopt;
  return TypeChoice{n, *code};
}

struct AinArgs {
  std::string address;
  int port = 0;
  std::vector<std::string> types;
  std::string units = "C";
  bool exactJunction = false;  // kept for old command lines: the exact method is the default
  bool additiveJunction = false;
};

// How a run reads the inputs: the types it gave (or those that follow from
// the module's ranges), the temperature unit and the cold-junction method.
struct Setup {
  bool chosen = false;  // false: the types follow the module's gain mask
  std::uint8_t types[kInputs]{};
  bool fahrenheit = false;
  bool additiveJunction = false;
};

struct Inputs {
  std::uint8_t types[kInputs]{};
  double values[kInputs]{};
  bool mismatch = false;  // the module's ranges no longer matched the types
};

constexpr std::uint8_t kType10V = 2;
constexpr std::uint8_t kType100mV = 3;

Setup setupOf(const std::vector<std::string>& typeTexts, const std::string& units, bool additiveJunction) {
  Setup setup;
  setup.chosen = !typeTexts.empty();
  for (const std::string& text : typeTexts) {
    const TypeChoice choice = *parseChoice(text);
    if (choice.channel < 0)
      std::fill(std::begin(setup.types), std::end(setup.types), choice.code);
    else
      setup.types[choice.channel] = choice.code;
  }
  setup.fahrenheit = lower(units) == "f";
  setup.additiveJunction = additiveJunction;
  return setup;
}

// Gives the driver the types, the unit and the cold-junction method. Types
// that follow the module's ranges send the gain mask the module already has.
void prepare(Connection& c, std::uint8_t port, Setup& setup, const std::string& what) {
  if (!setup.chosen) {
    const std::uint16_t mask = c.readGainMask(port, what);
    for (int i = 0; i < kInputs; ++i) setup.types[i] = (mask >> i) & 1u ? kType100mV : kType10V;
  }
  c.runChecked(
      [&](Q77_HTRANSACT t) {
        Q77_Sched7741_GetCalData(t, port, nullptr);
        Q77_Sched7741_SetAinTypes(t, port, setup.types);
        Q77_Sched7741_SetTempUnits(t, port, setup.fahrenheit ? 1 : 0);
        Q77_Sched7741_SetColdJunctionMode(t, port, Q77_7741_ALL_CHANNELS, setup.additiveJunction ? 0 : 1);
      },
      what + ": set the types");
}

// The calibration readings, a check of the ranges against the types, and the
// inputs, in one transaction. After a mismatch the driver has dropped the
// types (all 0): the values are flagged, and the next prepare() puts the
// types back.
Inputs readOnce(Connection& c, std::uint8_t port, const Setup& setup, const std::string& what) {
  Inputs in;
  std::uint8_t held[kInputs]{};
  c.runChecked(
      [&](Q77_HTRANSACT t) {
        Q77_Sched7741_GetCalData(t, port, nullptr);
        Q77_Sched7741_GetAinTypes(t, port, held);
        Q77_Sched7741_GetAins(t, port, in.values, 0);
      },
      what);
  const bool allZero = std::all_of(std::begin(held), std::end(held), [](std::uint8_t t) { return t == 0; });
  const bool expectedZero =
      std::all_of(std::begin(setup.types), std::end(setup.types), [](std::uint8_t t) { return t == 0; });
  in.mismatch = allZero && !expectedZero;
  std::copy(std::begin(held), std::end(held), in.types);
  if (!in.mismatch) std::copy(std::begin(setup.types), std::end(setup.types), in.types);
  return in;
}

constexpr const char* kMismatchText =
    "the module's input ranges no longer match the types (a reset or another program changed them); the "
    "values are not converted by their types";

std::string unitOf(std::uint8_t type, bool fahrenheit) {
  const char* unit = kTypes[type].unit;
  if (*unit != '\0') return unit;
  return fahrenheit ? "°F" : "°C";
}

Reading describe(const Connection& c, std::uint8_t port, const Inputs& in, bool fahrenheit, bool oneLine) {
  Reading r;
  std::vector<std::string> channels;
  for (int i = 0; i < kInputs; ++i) {
    const AinType& type = kTypes[in.types[i]];
    char value[64];
    std::snprintf(value, sizeof value, type.format, in.values[i]);
    const std::string unit = unitOf(in.types[i], fahrenheit);
    if (oneLine) {
      r.text += (i ? ", " : "") + std::string(value) + " " + unit;
    } else {
      char line[128];
      std::snprintf(line, sizeof line, "  %2d  %-10s %14s %s\n", i, type.name, value, unit.c_str());
      r.text += line;
    }
    channels.push_back(
        JsonObject().add("channel", i).add("type", type.name).add("value", in.values[i]).add("unit", unit).str());
  }
  r.json.add("address", c.target().address)
      .add("port", port)
      .add("model", Q77_MODEL_7741)
      .addRaw("inputs", jsonArray(channels));
  if (in.mismatch) {
    r.status = Q77_ERR_IOM_STATUS + port;
    r.warning = kMismatchText;
  }
  return r;
}

void addJunctionOptions(CLI::App& command, bool& exact, bool& additive) {
  CLI::Option* exactOption = command.add_flag(
      "--exact-cj", exact,
      "thermocouples: add the cold junction's emf before the table lookup (the default; right also where the "
      "emf is not linear)");
  command
      .add_flag("--additive-cj", additive,
                "thermocouples: add the cold junction's temperature after the table lookup instead (the library's "
                "default method; up to a few degrees off where the emf is not linear)")
      ->excludes(exactOption);
}

CLI::Validator typeValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (parseChoice(text)) return {};
        return "'" + text +
               "' is not an input type (TYPE or CHANNEL=TYPE; TYPE one of binlg binhg 10v 100mv B C E J "
               "K N R S T, or its code 0..12)";
      },
      "TYPE");
}

void ain(const AinArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::string what = modulePlace(c, port) + ": ain";
  c.requireModel(port, {Q77_MODEL_7741}, what);
  Setup setup = setupOf(args.types, args.units, args.additiveJunction);
  prepare(c, port, setup, what);
  Inputs in = readOnce(c, port, setup, what);
  if (in.mismatch) {
    // Another program changed the ranges between the two transactions: once more.
    prepare(c, port, setup, what);
    in = readOnce(c, port, setup, what);
  }
  Reading r = describe(c, port, in, setup.fahrenheit, false);
  if (!r.warning.empty()) {
    std::cerr << "q77: warning: " << what << ": " << r.warning << "\n";
    r.json.add("status", r.status).add("warning", r.warning);
  }
  print(globals, modulePlace(c, port) + ":\n" + r.text, r.json);
}

void addCommands(CLI::App& app, const Globals& globals) {
  auto args = std::make_shared<AinArgs>();
  CLI::App* command = app.add_subcommand("ain", "read the 16 inputs of a 7741 analog module, each with its unit");
  addAddress(*command, args->address);
  addIomPort(*command, args->port);
  command
      ->add_option("-t,--type", args->types,
                   "input type, for every channel (K) or one (3=10v); repeat it, later ones win. Types: binlg, binhg "
                   "(counts of 10 V / 32768), 10v, 100mv (volts), B C E J K N R S T (thermocouples)")
      ->check(typeValidator());
  command->add_option("-u,--units", args->units, "temperature unit, C or F")
      ->capture_default_str()
      ->transform(CLI::IsMember({"C", "F"}, CLI::ignore_case));
  addJunctionOptions(*command, args->exactJunction, args->additiveJunction);
  command->footer(
      "Without --type the inputs keep the ranges the module has (10 V or 100 mV, in volts): the module\n"
      "knows its ranges, not which thermocouple a host reads on them. --type writes the ranges of the types.\n");
  command->callback([args, &globals] { ain(*args, globals); });
}

bool watches(std::int16_t model) { return model == Q77_MODEL_7741; }

// watch gives the types once and again after every mismatch: a value read
// while the ranges did not match is flagged, the next one is right again.
Reading read(Connection& c, std::uint8_t port, std::int16_t, const WatchOptions& options) {
  static std::array<bool, 16> prepared{};
  static std::array<Setup, 16> setups{};
  const std::string what = modulePlace(c, port) + ": read";
  Setup& setup = setups.at(port);
  if (!prepared[port]) {
    setup = setupOf(options.types, options.units, options.additiveJunction);
    prepare(c, port, setup, what);
    prepared[port] = true;
  }
  const Inputs in = readOnce(c, port, setup, what);
  if (in.mismatch) prepared[port] = false;
  return describe(c, port, in, setup.fahrenheit, true);
}

}  // namespace

CLI::Validator ainTypeValidator() { return typeValidator(); }

extern const CommandFamily kAinFamily{"ain", addCommands, watches, read};

}  // namespace q77cli
