// q7700-sim.exe: serves a rack of simulated MMs over UDP and takes console
// commands on standard input, as on Linux, with what Windows has in place of
// signals and pseudo-terminals: it stops on Ctrl-C or Ctrl-Break, `quit`, or
// the end of standard input when that is a console. When standard input is a
// pipe or a file its end only ends the console, and the simulator serves
// until Ctrl-C. A COM port's pseudo-terminal far side is not available.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <io.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console.h"
#include "numbers.h"
#include "pcap_file.h"
#include "program/program_inputs.h"
#include "program/program_output.h"
#include "q7700sim/simulator.h"
#include "q7700sim/rack.h"

#ifndef Q7700SIM_DEFAULT_RACK
#define Q7700SIM_DEFAULT_RACK "racks/default.toml"
#endif

using q7700sim::program::say;

namespace {

// The rack used without --rack: racks\default.toml beside the program (as the
// ZIP package lays it out) when there is one, else the source tree's.
std::string defaultRackPath() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    std::string beside(path, length);
    beside = beside.substr(0, beside.find_last_of("\\/") + 1) + "racks\\default.toml";
    if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
  }
  return Q7700SIM_DEFAULT_RACK;
}

// Set by the console's Ctrl-C handler, which runs on a thread of its own.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  SetEvent(stopEvent);
  return TRUE;
}


}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"q7700-sim: simulated 7700 main modules and I/O modules over UDP"};
  std::string rackPath = defaultRackPath();
  bool noConsole = false;
  bool trace = false;
  std::string pcapPath;
  app.add_option("--rack", rackPath, "rack file (TOML)")->capture_default_str();
  app.add_flag("--no-console", noConsole, "do not read console commands from standard input");
  app.add_flag("--trace", trace, "print every datagram received and sent back");
  app.add_option("--pcap", pcapPath, "write every datagram received and sent to FILE (classic pcap, raw IPv4)")
      ->type_name("FILE");
  app.footer("Console commands (type help once it runs):\n  " + q7700sim::consoleCommandNames() +
             "\nStops on Ctrl-C, quit, or the end of input on a console; when standard input is a pipe or a file\n"
             "its end leaves the simulator serving until Ctrl-C. COM ports have no pseudo-terminal far side on\n"
             "Windows.");
  CLI11_PARSE(app, argc, argv);

  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&onConsoleControl, TRUE);

  q7700sim::RackConfig rack;
  // Outlives the simulator, whose thread writes to it.
  std::unique_ptr<q77pcap::PcapFile> capture;
  if (const int failed = q7700sim::program::openInputs(rackPath, pcapPath, rack, capture); failed != 0) return failed;
  try {
    q7700sim::Simulator sim(rack);
    if (trace) q7700sim::program::traceTraffic(sim);
    if (capture) q7700sim::program::captureTraffic(sim, *capture);
    q7700sim::program::printServed(sim);
    const bool terminal = _isatty(_fileno(stdin)) != 0;
    if (!noConsole) {
      say("console ready; type help for the commands\n");
      // The console reads on a thread of its own, so that Ctrl-C ends the
      // program even while a line is half typed; its lines run under the
      // output lock, one at a time.
      std::thread([&sim, terminal] {
        std::string line;
        for (;;) {
          if (terminal) say("> ");
          if (!std::getline(std::cin, line)) break;
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line == "quit" || line == "exit") {
            SetEvent(stopEvent);
            return;
          }
          say(sim.command(line));
        }
        if (terminal) {
          say("\n");
          SetEvent(stopEvent);
        } else {
          say("standard input closed; serving until Ctrl-C\n");
        }
      }).detach();
    }
    WaitForSingleObject(stopEvent, INFINITE);
    say("stopping\n");
    // The console thread may still wait in getline: leave without unwinding it.
    std::cout.flush();
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::cerr << "q7700-sim: " << e.what() << "\n";
    return 1;
  }
}
