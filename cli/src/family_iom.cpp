// Actions every IOM understands, and the MM too at port 255: `iom info`
// (product ID, firmware, address, status byte), `iom clear` and `iom reset`.
#include <cstdio>
#include <memory>

#include "command_family.h"
#include "failure.h"

namespace q77cli {
namespace {

struct IomArgs {
  std::string address;
  int port = 0;
  std::string flags = "0xC0";
};

void addAddressAndAnyPort(CLI::App& command, IomArgs& args) {
  addAddress(command, args.address);
  command.add_option("PORT", args.port, "IOM port 0..15, or 255 for the MM itself")
      ->required()
      ->check(CLI::Range(0, 15) | CLI::IsMember({255}));
}

void info(const IomArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  std::int16_t product = 0;
  std::uint16_t firmware = 0;
  std::uint8_t address = 0;
  IomStatus status{};
  const std::uint32_t result = c.run(
      [&](Q77_HTRANSACT t) {
        Q77_Sched7700_Nop(t, port);
        Q77_Sched7700_IomGetProductID(t, port, &product);
        Q77_Sched7700_GetFirmwareVersion(t, port, &firmware);
        Q77_Sched7700_GetAddress(t, port, &address);
      },
      &status);
  // A module's own flags are part of what info shows, not a failure.
  const std::string where = port == Q77_MM_PORT ? args.address + " MM" : args.address + " port " + std::to_string(port);
  if (!Q77_STATUS_ANSWERED(result)) {
    // An empty port answers its status alone; say so rather than "bad response".
    std::uint16_t link = 0xFFFF;
    if (port != Q77_MM_PORT && Q77_STATUS_CLASS(result) == Q77_ERR_RESPONSE &&
        Q77_STATUS_ANSWERED(c.run([&](Q77_HTRANSACT t) { Q77_Sched7705_GetLinkStatus(t, &link); })) &&
        !(link & (1u << port))) {
      char text[96];
      std::snprintf(text, sizeof text, ": no module answers at the port (its bit in the link status 0x%04X is clear)",
                    link);
      throw RunFailed(where + text);
    }
    throw CallFailed(where + ": read the module", result);
  }
  // The MM reports only its reset flag (bit 7).
  const std::uint8_t flags = port == Q77_MM_PORT ? (result == Q77_ERR_MM_RESET ? 0x80 : 0) : status[port];
  char text[200];
  std::snprintf(text, sizeof text, "%s: model %d, firmware %s, address 0x%02X, status 0x%02X%s\n", where.c_str(),
                product, firmwareText(firmware).c_str(), address, flags,
                port != Q77_MM_PORT && c.model(port) == Q77_MODEL_NONE ? " (model unknown to the library)" : "");
  print(globals, text,
        JsonObject()
            .add("address", args.address)
            .add("port", port)
            .add("model", product)
            .add("registered", port == Q77_MM_PORT || c.model(port) != Q77_MODEL_NONE)
            .add("firmware", firmwareText(firmware))
            .add("module_address", address)
            .add("status", flags));
}

void clear(const IomArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  const std::uint8_t flags = parseByte(args.flags);
  const std::string where = port == Q77_MM_PORT ? args.address + " MM" : args.address + " port " + std::to_string(port);
  const std::uint32_t result = c.run([&](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, port, flags); });
  // The answer still carries the flags as they were before the clear.
  if (!Q77_STATUS_ANSWERED(result)) throw CallFailed(where + ": clear the status flags", result);
  char text[120];
  std::snprintf(text, sizeof text, "%s port %d: cleared flags 0x%02X\n", args.address.c_str(), args.port, flags);
  print(globals, text, JsonObject().add("address", args.address).add("port", port).add("cleared", flags));
}

void reset(const IomArgs& args, const Globals& globals) {
  if (args.port > 15) throw CLI::ValidationError("PORT", "reset takes an IOM port 0..15");
  Connection c(targetOf(args.address, globals));
  c.attach();
  const auto port = static_cast<std::uint8_t>(args.port);
  // The MM acknowledges the reset with an empty datagram, which no sequence
  // number matches. The library registers the reset module again.
  const std::uint32_t result = c.call([&] { return Q77_ResetIom(Connection::kHbd, port, globals.timeoutMs, 0); });
  if (!Q77_STATUS_ANSWERED(result))
    throw CallFailed(args.address + " port " + std::to_string(port) + ": reset the IOM", result);
  c.attach();
  std::int16_t ids[16] = {};
  ids[port] = c.model(port);
  char text[120];
  std::snprintf(text, sizeof text, "%s port %d: reset, registered again as %d\n", args.address.c_str(), args.port,
                ids[port]);
  print(globals, text, JsonObject().add("address", args.address).add("port", port).add("model", ids[port]));
}

void addCommands(CLI::App& app, const Globals& globals) {
  CLI::App* iom = app.add_subcommand("iom", "actions every IOM understands (and the MM at port 255)");
  iom->require_subcommand(1);
  // ADDRESS and PORT come before the action: q77 iom ADDRESS PORT info.
  auto args = std::make_shared<IomArgs>();
  addAddressAndAnyPort(*iom, *args);
  iom->footer("Port 255 is the MM itself; reset takes an IOM port 0..15.\n");

  CLI::App* infoCommand = iom->add_subcommand("info", "read the product ID, firmware, address and status byte");
  infoCommand->callback([args, &globals] { info(*args, globals); });

  CLI::App* clearCommand = iom->add_subcommand("clear", "clear status flags of the module (bit 5 is never sent)");
  clearCommand->add_option("FLAGS", args->flags, "the flags to clear")->capture_default_str()->check(byteValidator());
  clearCommand->callback([args, &globals] { clear(*args, globals); });

  CLI::App* resetCommand =
      iom->add_subcommand("reset", "reset the IOM (its outputs and settings go back to power-on) and register it again");
  resetCommand->callback([args, &globals] { reset(*args, globals); });
}

}  // namespace

extern const CommandFamily kIomFamily{"iom", addCommands, nullptr, nullptr};

}  // namespace q77cli
