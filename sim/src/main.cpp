// q7700-sim: serves a rack of simulated MMs over UDP and takes console
// commands on standard input.
//
// It stops on SIGINT, SIGTERM, `quit`, or the end of standard input when that
// is a terminal (Ctrl-D). When standard input is not a terminal (a pipe, a
// file, /dev/null from a background start), its end only ends the console:
// the simulator keeps serving until a signal, so `q7700-sim </dev/null &`
// stays up. --no-console never reads standard input. Started in the
// background of a terminal (`q7700-sim ... &` from an interactive shell), it
// runs without its console as --no-console does, since reading the terminal
// from there would stop it. --trace prints every datagram received and every
// one sent back; --pcap FILE writes them all to a capture file.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "console.h"
#include "numbers.h"
#include "pcap_file.h"
#include "program/program_inputs.h"
#include "program/program_output.h"
#include "q7700sim/simulator.h"

#ifndef Q7700SIM_DEFAULT_RACK
#define Q7700SIM_DEFAULT_RACK "sim/racks/default.toml"
#endif

using q7700sim::program::say;

namespace {

// The rack used without --rack: the one installed beside the program
// (BIN/../share/q7700/racks) when there is one, else the source tree's.
std::string defaultRackPath() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto installed = program.parent_path().parent_path() / "share/q7700/racks/default.toml";
    if (std::filesystem::is_regular_file(installed, error)) return installed.string();
  }
  return Q7700SIM_DEFAULT_RACK;
}


// A job-control shell runs `q7700-sim &` in a process group of its own, and
// the terminal stops such a group (SIGTTIN) when it reads from it.
bool inBackgroundOfTerminal() {
  if (::isatty(STDIN_FILENO) != 1) return false;
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground > 0 && foreground != ::getpgrp();
}

// Splits what arrives on standard input into lines.
class LineReader {
 public:
  // false at the end of input.
  bool readMore() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  bool nextLine(std::string& line) {
    const std::size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  std::string pending_;
};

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
             "\nStops on SIGINT, SIGTERM, quit, or Ctrl-D on a terminal; when standard input is not a terminal its\n"
             "end leaves the simulator serving until a signal. Started in the background of a terminal (&), it\n"
             "runs without the console.");
  CLI11_PARSE(app, argc, argv);

  // Signals arrive on a descriptor; every thread started later inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

  q7700sim::RackConfig rack;
  // Outlives the simulator, whose thread writes to it.
  std::unique_ptr<q77pcap::PcapFile> capture;
  if (const int failed = q7700sim::program::openInputs(rackPath, pcapPath, rack, capture); failed != 0) return failed;
  try {
    q7700sim::Simulator sim(rack);
    // The trace and the capture are on before the lines that tell a client it may start.
    if (trace) q7700sim::program::traceTraffic(sim);
    if (capture) q7700sim::program::captureTraffic(sim, *capture);
    q7700sim::program::printServed(sim);
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    bool console = !noConsole;
    if (console && inBackgroundOfTerminal()) {
      console = false;
      say("started in the background: no console (as with --no-console); stop it with kill " +
          std::to_string(::getpid()) + "\n");
    }
    if (console) say("console ready; type help for the commands\n");
    LineReader reader;
    for (;;) {
      if (console && terminal) say("> ");
      pollfd fds[2] = {{signalFd, POLLIN, 0}, {console ? STDIN_FILENO : -1, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        (void)!::read(signalFd, &info, sizeof info);
        say(std::string("\nstopping on ") + (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM") + "\n");
        return 0;
      }
      if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
      if (!reader.readMore()) {
        if (terminal) {
          say("\n");
          return 0;
        }
        say("standard input closed; serving until SIGINT or SIGTERM\n");
        console = false;
        continue;
      }
      for (std::string line; reader.nextLine(line);) {
        if (line == "quit" || line == "exit") return 0;
        say(sim.command(line));
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "q7700-sim: " << e.what() << "\n";
    return 1;
  }
}
