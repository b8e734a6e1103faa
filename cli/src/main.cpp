// q77: the 7700 system from the command line. Each run is a new host: it
// opens the driver, opens the MM's session and registers its IOMs afresh.
//
// Exit status: 0 on success, 1 when a call failed (the code and its words go
// to standard error), CLI11's code for bad arguments.
#include <CLI/CLI.hpp>
#include <iostream>

#include "command_family.h"
#include "failure.h"

int main(int argc, char** argv) {
  CLI::App app{"q77: look at and drive a 7700 rack from the command line"};
  app.set_version_flag("--version", std::string("q77 with library ") + Q77_DriverVersion());
  app.require_subcommand(1);
  app.fallthrough();

  q77cli::Globals globals;
  app.add_flag("--json", globals.json, "print results as JSON, one object per line");
  app.add_option("--timeout", globals.timeoutMs, "time-out per try in ms")
      ->capture_default_str()
      ->check(CLI::Range(1, 60000));
  app.add_option("--retries", globals.retries, "resends after a silent try")
      ->capture_default_str()
      ->check(CLI::Range(0, 10));
  app.add_flag("--reset", globals.resetFirst,
               "reset the MM and bring its network online before registering (outputs go back to their reset state)");
  app.add_option("--pcap", globals.pcapPath,
                 "write every datagram the library sends and receives to FILE (classic pcap, raw IPv4)")
      ->type_name("FILE");
  app.footer(
      "Every run registers the IOMs afresh, which runs each model's init routine.\n"
      "Errors: q77: <what>: <status text> (0x...) on standard error, exit status 1.\n");

  for (const q77cli::CommandFamily* family : q77cli::commandFamilies()) family->addCommands(app, globals);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const q77cli::CallFailed& e) {
    std::cerr << "q77: " << e.what() << "\n";
    return 1;
  } catch (const q77cli::RunFailed& e) {
    std::cerr << "q77: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
