// Analog inputs of the 7741: `ain ADDRESS PORT [--type ...] [--units F]`.
// Registering starts the module's calibration afresh, so every reading takes
// the calibration readings (GetCalData) first, in the same run.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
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
  bool exactJunction = false;
};

struct Inputs {
  std::uint8_t types[kInputs]{};
  double values[kInputs]{};
};

// The calibration first, then the types (chosen, or as the driver has them)
// and the unit, then the inputs: the conversion uses the types and unit the
// first transaction left in the driver.
Inputs readInputs(Connection& c, std::uint8_t port, const std::uint8_t* chosenTypes, bool fahrenheit,
                  bool exactJunction, const std::string& what) {
  Inputs in;
  c.runChecked(
      [&](Q77_HTRANSACT t) {
        Q77_Sched7741_GetCalData(t, port, nullptr);
        if (chosenTypes != nullptr) Q77_Sched7741_SetAinTypes(t, port, chosenTypes);
        Q77_Sched7741_SetTempUnits(t, port, fahrenheit ? 1 : 0);
        if (exactJunction) Q77_Sched7741_SetColdJunctionMode(t, port, Q77_7741_ALL_CHANNELS, 1);
      },
      what + ": read the calibration");
  if (chosenTypes != nullptr) std::copy(chosenTypes, chosenTypes + kInputs, in.types);
  c.runChecked(
      [&](Q77_HTRANSACT t) {
        if (chosenTypes == nullptr) Q77_Sched7741_GetAinTypes(t, port, in.types);
        Q77_Sched7741_GetAins(t, port, in.values, 0);
      },
      what);
  return in;
}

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
  return r;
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
  c.registerIoms();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::string what = modulePlace(c, port) + ": ain";
  c.requireModel(port, {Q77_MODEL_7741}, what);
  const bool fahrenheit = args.units == "F";
  std::uint8_t types[kInputs]{};
  for (const std::string& text : args.types) {
    const TypeChoice choice = *parseChoice(text);
    if (choice.channel < 0)
      std::fill(std::begin(types), std::end(types), choice.code);
    else
      types[choice.channel] = choice.code;
  }
  const Inputs in = readInputs(c, port, args.types.empty() ? nullptr : types, fahrenheit, args.exactJunction, what);
  const Reading r = describe(c, port, in, fahrenheit, false);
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
  command->add_flag("--exact-cj", args->exactJunction,
                    "thermocouples: add the cold junction's emf before the table lookup, instead of adding its "
                    "temperature after it (right also where the emf is not linear)");
  command->footer(
      "Registering starts the module's calibration afresh; ain reads the calibration before the inputs.\n"
      "Without --type the inputs keep the types the module has.\n");
  command->callback([args, &globals] { ain(*args, globals); });
}

bool watches(std::int16_t model) { return model == Q77_MODEL_7741; }

Reading read(Connection& c, std::uint8_t port, std::int16_t) {
  const Inputs in = readInputs(c, port, nullptr, false, false, modulePlace(c, port) + ": read");
  return describe(c, port, in, false, true);
}

}  // namespace

extern const CommandFamily kAinFamily{"ain", addCommands, watches, read};

}  // namespace q77cli
