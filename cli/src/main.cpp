// q77: the 7700 system from the command line. Each run is a new host: it
// opens the driver, opens the MM's session and attaches to its IOMs, which
// changes no module.
//
// Exit status: 0 on success, 1 when a call failed (the code and its words go
// to standard error), 2 for a usage error, 130 when Ctrl+C ended a command
// that has no summary of its own.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "command_family.h"
#include "failure.h"
#include "stop_signal.h"
#include "usage.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kInterrupted = 130;

// One line on standard error; with --json also an object on standard output.
int fail(const q77cli::Globals& globals, const std::string& what, std::uint32_t code, bool hasCode) {
  std::cerr << "q77: " << what << "\n";
  if (globals.json) {
    q77cli::JsonObject error;
    error.add("error", what);
    if (hasCode) error.add("status", code).add("status_text", q77cli::statusText(code));
    std::cout << error.str() << "\n";
  }
  return 1;
}

// A run that left a library call behind ends without unwinding the driver.
int leave(int status) {
  std::cout.flush();
  std::cerr.flush();
  if (q77cli::workAbandoned()) ::_exit(status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  q77cli::catchStopSignals();
  CLI::App app{"q77: look at and drive a 7700 rack from the command line"};
  app.formatter(std::make_shared<q77cli::UsageFormatter>());
  app.set_version_flag("--version", std::string("q77 ") + Q77_VERSION_STRING + " with library " +
                                        Q77_DriverVersion());
  app.require_subcommand(1);
  app.fallthrough();

  q77cli::Globals globals;
  CLI::Option* json = app.add_flag("--json", globals.json, "print results as JSON, one object per line");
  app.add_flag("--csv", globals.csv, "print results as CSV: a header line, then one row per channel or port")
      ->excludes(json);
  app.add_flag("-v,--verbose", globals.verbose, "show what the network reset of --reset reports");
  app.add_option("--timeout", globals.timeoutMs, "time-out per try in ms (with --reset: the longest wait for it)")
      ->capture_default_str()
      ->check(CLI::Range(1, 60000));
  app.add_option("--retries", globals.retries, "resends after a silent try")
      ->capture_default_str()
      ->check(CLI::Range(0, 10));
  app.add_flag("--reset", globals.resetFirst,
               "reset the MM and bring its network online before attaching (outputs go back to their reset state)");
  app.add_option("--pcap", globals.pcapPath,
                 "write every datagram the library sends and receives to FILE (pcap, nanosecond stamps, raw IPv4)")
      ->type_name("FILE");
  app.footer(
      "A run attaches to the IOMs without changing any module; a command writes only what it is asked to.\n"
      "Errors: q77: <what>: <status text> (0x...) on standard error, exit status 1; with --json also\n"
      "{\"error\":...} on standard output. Usage errors exit 2. Ctrl+C ends any command at once.\n");

  for (const q77cli::CommandFamily* family : q77cli::commandFamilies()) family->addCommands(app, globals);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "q77: " << e.what() << "\n"
              << q77cli::usageOf(q77cli::deepestParsed(&app)) << "Run with --help for more information.\n";
    return kUsageError;
  } catch (const q77cli::CallFailed& e) {
    return leave(fail(globals, e.what(), e.code(), true));
  } catch (const q77cli::RunFailed& e) {
    return leave(fail(globals, e.what(), 0, false));
  } catch (const q77cli::Interrupted&) {
    return leave(kInterrupted);
  }
  return leave(0);
}
