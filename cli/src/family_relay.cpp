// Relay module 7785: `relay get|set|channel`. Bit n is relay (or input) n.
#include <memory>

#include "command_family.h"
#include "failure.h"

namespace q77cli {
namespace {

struct RelayState {
  std::uint8_t inputs = 0;
  std::uint8_t relays = 0;
};

RelayState readState(Connection& c, std::uint8_t port, const std::string& what) {
  RelayState s;
  c.runChecked(
      [&](Q77_HTRANSACT t) {
        Q77_Sched7785_GetInputs(t, port, &s.inputs);
        Q77_Sched7785_GetOutputs(t, port, &s.relays);
      },
      what);
  return s;
}

Reading describe(const Connection& c, std::uint8_t port, const RelayState& s) {
  Reading r;
  r.text = "inputs " + hexBytes(&s.inputs, 1) + ", relays " + hexBytes(&s.relays, 1);
  r.json.add("address", c.target().address)
      .add("port", port)
      .add("model", Q77_MODEL_7785)
      .add("inputs", s.inputs)
      .add("relays", s.relays);
  return r;
}

struct RelayArgs {
  std::string address;
  int port = 0;
  std::string byte;
  int relay = 0;
  bool on = false;
};

// Attaches, lets change act on the 7785 at the port, and prints its state after.
template <typename Change>
void withRelays(const RelayArgs& args, const Globals& globals, const std::string& verb, Change change) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::string what = modulePlace(c, port) + ": relay " + verb;
  c.requireModel(port, {Q77_MODEL_7785}, what);
  change(c, port, what);
  const Reading r = describe(c, port, readState(c, port, what));
  print(globals, modulePlace(c, port) + ": " + r.text + "\n", r.json);
}

void setRelays(Connection& c, std::uint8_t port, std::uint8_t relays, const std::string& what) {
  c.runChecked([&](Q77_HTRANSACT t) { Q77_Sched7785_SetOutputs(t, port, &relays); }, what);
}

void addCommands(CLI::App& app, const Globals& globals) {
  CLI::App* relay = app.add_subcommand("relay", "relay module 7785");
  relay->require_subcommand(1);
  relay->footer("Bit n is relay CHn. Relays stay as set; reading changes nothing.\n");

  // ADDRESS and PORT come before the action: q77 relay ADDRESS PORT get.
  auto args = std::make_shared<RelayArgs>();
  addAddress(*relay, args->address);
  addIomPort(*relay, args->port);

  CLI::App* get = relay->add_subcommand("get", "read the input register and the relays");
  get->callback(
      [args, &globals] { withRelays(*args, globals, "get", [](Connection&, std::uint8_t, const std::string&) {}); });

  CLI::App* set = relay->add_subcommand("set", "switch all eight relays to one byte");
  set->add_option("BYTE", args->byte, "relay byte (0x81: CH0 and CH7 on)")->required()->check(byteValidator());
  set->callback([args, &globals] {
    withRelays(*args, globals, "set", [&](Connection& c, std::uint8_t port, const std::string& what) {
      setRelays(c, port, parseByte(args->byte), what);
    });
  });

  CLI::App* channel = relay->add_subcommand("channel", "switch one relay on or off, the others as they are");
  channel->add_option("RELAY", args->relay, "relay 0..7")->required()->check(CLI::Range(0, 7));
  addOnOff(*channel, args->on);
  channel->callback([args, &globals] {
    withRelays(*args, globals, "channel", [&](Connection& c, std::uint8_t port, const std::string& what) {
      const auto bit = static_cast<std::uint8_t>(1u << args->relay);
      const std::uint8_t relays = readState(c, port, what).relays;
      setRelays(c, port, args->on ? (relays | bit) : (relays & ~bit), what);
    });
  });
}

bool watches(std::int16_t model) { return model == Q77_MODEL_7785; }

Reading read(Connection& c, std::uint8_t port, std::int16_t, const WatchOptions&) {
  return describe(c, port, readState(c, port, modulePlace(c, port) + ": read"));
}

}  // namespace

extern const CommandFamily kRelayFamily{"relay", addCommands, watches, read};

}  // namespace q77cli
