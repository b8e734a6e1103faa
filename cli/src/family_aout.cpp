// Analog outputs of the 7741: `aout ADDRESS PORT get|set`. A run attaches
// without touching the outputs: a voltage set stays until something sets
// another (or the module is reset).
#include <cstdio>
#include <memory>

#include "command_family.h"
#include "failure.h"

namespace q77cli {
namespace {

struct AoutArgs {
  std::string address;
  int port = 0;
  int channel = 0;
  double volts = 0.0;
};

// Attaches, lets change act on the 7741's output, and prints it read back.
template <typename Change>
void withOutput(const AoutArgs& args, const Globals& globals, const std::string& verb, Change change) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const auto channel = static_cast<std::uint8_t>(args.channel);
  const std::string what = modulePlace(c, port) + ": aout " + verb;
  c.requireModel(port, {Q77_MODEL_7741}, what);
  change(c, port, channel, what);
  double volts = 0.0;
  c.runChecked([&](Q77_HTRANSACT t) { Q77_Sched7741_GetAout(t, port, channel, &volts); }, what);
  char text[160];
  std::snprintf(text, sizeof text, "%s: output %d %.4f V\n", modulePlace(c, port).c_str(), args.channel, volts);
  print(globals, text,
        JsonObject()
            .add("address", args.address)
            .add("port", port)
            .add("model", Q77_MODEL_7741)
            .add("output", args.channel)
            .add("volts", volts));
}

void addCommands(CLI::App& app, const Globals& globals) {
  CLI::App* aout = app.add_subcommand("aout", "analog outputs of a 7741, in volts");
  aout->require_subcommand(1);
  aout->footer(
      "An output keeps its voltage until it is set again or the module is reset; reading it changes nothing.\n");

  // ADDRESS and PORT come before the action: q77 aout ADDRESS PORT set 0 2.5.
  auto args = std::make_shared<AoutArgs>();
  addAddress(*aout, args->address);
  addIomPort(*aout, args->port);

  CLI::App* get = aout->add_subcommand("get", "read an output back from its DAC code");
  get->add_option("OUTPUT", args->channel, "output 0..7 (below the module's DAC count)")
      ->required()
      ->check(CLI::Range(0, 7));
  get->callback([args, &globals] {
    withOutput(*args, globals, "get", [](Connection&, std::uint8_t, std::uint8_t, const std::string&) {});
  });

  CLI::App* set = aout->add_subcommand(
      "set", "drive an output to a voltage, then read it back");
  set->add_option("OUTPUT", args->channel, "output 0..7 (below the module's DAC count)")
      ->required()
      ->check(CLI::Range(0, 7));
  set->add_option("VOLTS", args->volts, "volts, -10..10")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double v = 0.0;
            // NaN passes every range comparison: it is named here.
            if (!CLI::detail::lexical_cast(text, v) || !(v >= -10.0 && v <= 10.0))
              return "'" + text + "' is not a voltage in -10..10";
            return {};
          },
          "VOLTS"));
  set->callback([args, &globals] {
    withOutput(*args, globals, "set",
               [&](Connection& c, std::uint8_t port, std::uint8_t channel, const std::string& what) {
                 c.runChecked([&](Q77_HTRANSACT t) { Q77_Sched7741_SetAout(t, port, channel, args->volts); }, what);
               });
  });
}

}  // namespace

extern const CommandFamily kAoutFamily{"aout", addCommands, nullptr, nullptr};

}  // namespace q77cli
