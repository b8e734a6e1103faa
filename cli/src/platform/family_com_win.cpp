// q77 com on Windows: the COM terminal puts a POSIX terminal into raw mode
// and polls it, which a Windows console does not offer in the same way; the
// command stays in the list and says so.
#include <memory>
#include <string>

#include "../command_family.h"
#include "../failure.h"

namespace q77cli {
namespace {

void addCommands(CLI::App& app, const Globals&) {
  auto address = std::make_shared<std::string>();
  auto port = std::make_shared<int>(1);
  CLI::App* command = app.add_subcommand("com", "connect a COM port of the MM to standard input and output");
  addAddress(*command, *address);
  command->add_option("N", *port, "COM port 1..4")->required()->check(CLI::Range(1, 4));
  command->allow_extras();
  command->footer("Not available on Windows: the terminal session needs a POSIX terminal.\n");
  // The option values live as long as the callback that owns them.
  command->callback([address, port] {
    throw RunFailed("com: the COM terminal is not available on Windows (it needs a POSIX terminal)");
  });
}

}  // namespace

extern const CommandFamily kComFamily{"com", addCommands, nullptr, nullptr};

}  // namespace q77cli
