// The captures behind the dissector's replay test: q7700-sim serves the
// default rack (moved to this process's loopback address) and writes one
// capture per scenario: every q77 command, each network fault of the
// simulator under a handful of commands, and seeded random datagrams sent to
// its frame and COM ports.
//
//   q7700-replay-run SIM RACK Q77 OUTDIR
//
// Writes OUTDIR/NAME.pcap for each scenario and prints one line per scenario.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

#include "q7700sim/test_addresses.h"
#include "sim_process.h"

namespace {

struct Scenario {
  std::string name;
  std::vector<std::pair<std::string, std::string>> console;  // command, the reply that says it took effect
  std::vector<std::vector<std::string>> runs;                 // q77 command lines, @ for the MM's address
};

std::string rackAt(const std::string& rackPath, const std::string& address) {
  std::ifstream in(rackPath);
  std::stringstream text;
  text << in.rdbuf();
  return std::regex_replace(text.str(), std::regex("address = \"[0-9.]+\""), "address = \"" + address + "\"");
}

// Runs q77 with its output thrown away; standard input is input.
int runQ77(const std::string& q77, std::vector<std::string> args, const std::string& address,
           const std::string& input) {
  std::vector<std::string> argv = {q77};
  for (std::string& a : args) argv.push_back(a == "@" ? address : a);
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int in[2];
  if (::pipe(in) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, q77.c_str(), &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
  }
  ::close(in[1]);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seeded random datagrams to the frame port and the COM ports, each followed
// by a bounded wait for whatever comes back.
void sendRandomDatagrams(const std::string& address, int count) {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) throw std::runtime_error("socket");
  std::mt19937 random(7700);
  for (int i = 0; i < count; ++i) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(10000 + random() % 5));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    std::vector<std::uint8_t> bytes(1 + random() % 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    // Now and then a datagram that starts like a frame: a port and a fitting length.
    if (i % 3 == 0 && bytes.size() >= 3) {
      bytes[0] = static_cast<std::uint8_t>(random() % 2 ? random() % 16 : 0xFF);
      bytes[1] = static_cast<std::uint8_t>(bytes.size());
    }
    ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{s, POLLIN, 0};
    while (::poll(&p, 1, 20) > 0) {
      std::uint8_t answer[2048];
      if (::recv(s, answer, sizeof answer, 0) < 0) break;
    }
  }
  ::close(s);
}

std::vector<std::vector<std::string>> everyCommand() {
  return {
      {"--reset", "scan", "@"},
      {"scan", "@"},
      {"--json", "scan", "@"},
      {"ping", "@", "-c", "3", "-i", "0.01"},
      {"iom", "@", "255", "info"},
      {"iom", "@", "0", "info"},
      {"iom", "@", "9", "info"},
      {"iom", "@", "3", "clear", "0x80"},
      {"iom", "@", "2", "reset"},
      {"dio", "@", "1", "set", "1", "2", "3", "4", "5", "6"},
      {"dio", "@", "1", "channel", "47", "on"},
      {"dio", "@", "1", "mode", "1", "0", "0", "0"},
      {"dio", "@", "1", "pwm", "0", "10", "20"},
      {"dio", "@", "2", "get"},
      {"dio", "@", "3", "set", "0xA5", "0x5A"},
      {"relay", "@", "7", "set", "0x81"},
      {"relay", "@", "7", "channel", "3", "on"},
      {"relay", "@", "7", "get"},
      {"ain", "@", "0"},
      {"ain", "@", "0", "-t", "K", "3=10v", "-u", "F"},
      {"ain", "@", "0", "-t", "J", "--additive-cj"},
      {"aout", "@", "0", "set", "0", "2.5"},
      {"aout", "@", "0", "get", "0"},
      {"strain", "@", "4", "--raw"},
      {"counter", "@", "5", "get"},
      {"counter", "@", "5", "mode", "1", "freq-meas"},
      {"counter", "@", "5", "preload", "2", "0", "12345", "--load"},
      {"counter", "@", "6", "get", "--no-latch"},
      {"counter", "@", "6", "mode", "0", "pwm-gen"},
      {"watch", "@", "0", "-n", "2", "-i", "0"},
      {"watch", "@", "4", "-n", "2", "-i", "0"},
      {"watch", "@", "5", "-n", "2", "-i", "0"},
      {"watch", "@", "1", "-n", "2", "-i", "0", "--changes"},
      {"com", "@", "1", "--baud", "115200"},
  };
}

std::vector<std::vector<std::string>> underFault() {
  return {
      {"--timeout", "100", "scan", "@"},
      {"--timeout", "100", "dio", "@", "3", "get"},
      {"--timeout", "100", "ain", "@", "0", "-t", "K"},
      {"--timeout", "100", "relay", "@", "7", "get"},
      {"--timeout", "100", "ping", "@", "-c", "5", "-i", "0"},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: q7700-replay-run SIM RACK Q77 OUTDIR\n";
    return 2;
  }
  const std::string sim = argv[1], q77 = argv[3], out = argv[4];
  const std::string address = q7700sim::testing::loopbackAddress(0);
  const std::string rack = out + "/replay.rack.toml";
  std::ofstream(rack) << rackAt(argv[2], address);

  // Before the commands run, the MM's reset flag (set at power-up) is cleared
  // as a host does, so that every command gets to its modules.
  const std::pair<std::string, std::string> clearMm{"clear mm 0x80", ""};
  std::vector<Scenario> scenarios = {
      {"commands", {clearMm}, everyCommand()},
      {"fault-drop", {clearMm, {"fault drop 0.3", "drop 0.3"}}, underFault()},
      {"fault-delay", {clearMm, {"fault delay 150", "delay 150"}}, underFault()},
      {"fault-duplicate", {clearMm, {"fault duplicate 1", "duplicate 1"}}, underFault()},
      {"fault-stale", {clearMm, {"fault stale on", "stale on"}}, underFault()},
      {"fault-length", {clearMm, {"fault length 1", "length 1"}}, underFault()},
      {"silent-module", {clearMm, {"silent 3 on", ""}}, underFault()},
      {"offline", {{"offline on", ""}}, underFault()},
      {"random", {}, {}},
  };
  int failures = 0;
  for (const Scenario& s : scenarios) {
    try {
      SimProcess process(sim, rack, out + "/" + s.name + ".pcap");
      if (!process.waitFor("console ready")) throw std::runtime_error("the simulator did not start");
      for (const auto& [line, reply] : s.console) {
        if (!process.command(line, reply)) throw std::runtime_error("console: " + line);
      }
      int runs = 0;
      for (const auto& run : s.runs) {
        runQ77(q77, run, address, run[0] == "com" ? "hello, port\n" : "");
        ++runs;
      }
      if (s.name == "random") sendRandomDatagrams(address, 400);
      std::cout << "ok    " << s.name << ": " << runs << " q77 runs\n";
    } catch (const std::exception& e) {
      std::cout << "FAIL  " << s.name << ": " << e.what() << "\n";
      ++failures;
    }
  }
  std::remove(rack.c_str());
  return failures == 0 ? 0 : 1;
}
