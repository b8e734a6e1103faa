// The q7700-sim program as people start it: a rack file, the console on
// standard input, and how it stops.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "q7700sim/test_addresses.h"
#include "udp_client.h"

namespace q7700sim::testing {
namespace {

using std::chrono::milliseconds;

// One run of the program with its standard input and output on pipes.
class Program {
 public:
  explicit Program(std::vector<std::string> args, bool inputFromDevNull = false) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFromDevNull)
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), Q7700SIM_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, Q7700SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (inputFromDevNull) closeInput();
  }
  ~Program() {
    closeInput();
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }

  void write(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }

  // Reads output until it holds `text` (true) or 5 s pass.
  bool waitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !readSome(static_cast<int>(left))) return false;
    }
    return true;
  }
  // The exit status once the program has ended (-1 if it did not within 5 s).
  int exitStatus() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (readSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(10000);
    }
    return -1;
  }

  std::string output;

 private:
  bool readSome(int waitMs) {
    pollfd p{output_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(output_, buf, sizeof buf);
    if (n <= 0) return false;
    output.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
};

class SimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    rackPath = std::filesystem::temp_directory_path() / ("q7700sim-program-" + std::to_string(::getpid()) + ".toml");
    std::ofstream(rackPath) << "[[mm]]\naddress = \"" << address << "\"\n[[mm.module]]\nport = 3\nmodel = 7785\n";
  }
  void TearDown() override { std::filesystem::remove(rackPath); }

  std::string address = loopbackAddress(0);
  std::filesystem::path rackPath;
  UdpClient client;
};

TEST_F(SimProgram, ServesTheRackAndTakesConsoleCommandsUntilQuit) {
  Program sim({"--rack", rackPath.string()});
  ASSERT_TRUE(sim.waitFor("console ready")) << sim.output;
  EXPECT_NE(sim.output.find("serving MM " + address + ": frames on UDP 10000"), std::string::npos) << sim.output;
  EXPECT_NE(sim.output.find("port  3: 7785"), std::string::npos) << sim.output;
  EXPECT_EQ(client.exchange(address, {0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x00}));
  sim.write("interlocks 0x05\nplug 3 7723\n");
  ASSERT_TRUE(sim.waitFor("error: port 3 holds a module")) << sim.output;
  EXPECT_EQ(client.exchange(address, {0xFF, 0x03, 0x01}), (Bytes{0xFF, 0x04, 0x00, 0x05}));
  sim.write("quit\n");
  EXPECT_EQ(sim.exitStatus(), 0);
}

TEST_F(SimProgram, WithoutATerminalTheEndOfInputKeepsItServingUntilSigterm) {
  Program sim({"--rack", rackPath.string()}, true);
  ASSERT_TRUE(sim.waitFor("serving until SIGINT or SIGTERM")) << sim.output;
  EXPECT_EQ(client.exchange(address, {0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x00}));
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.exitStatus(), 0);
  EXPECT_NE(sim.output.find("stopping on SIGTERM"), std::string::npos) << sim.output;
}

TEST_F(SimProgram, StopsCleanlyOnSigint) {
  Program sim({"--rack", rackPath.string(), "--no-console"});
  ASSERT_TRUE(sim.waitFor("port  3: 7785")) << sim.output;
  sim.signal(SIGINT);
  EXPECT_EQ(sim.exitStatus(), 0);
  EXPECT_NE(sim.output.find("stopping on SIGINT"), std::string::npos) << sim.output;
}

TEST_F(SimProgram, TracePrintsEachDatagramAndItsAnswer) {
  Program sim({"--rack", rackPath.string(), "--no-console", "--trace"});
  ASSERT_TRUE(sim.waitFor("port  3: 7785")) << sim.output;
  EXPECT_EQ(client.exchange(address, {0x9F, 0x03, 0x00}), (Bytes{0x9F, 0x05, 0x00, 0x00, 0x08}));
  client.send(address, 10000, {0x03, 0x03, 0xF1});
  const std::string mm = address + ":10000";
  EXPECT_TRUE(sim.waitFor(mm + " <- 127.0.0.1:" + std::to_string(client.port()) + "  9F 03 00\n" + mm +
                          " -> 9F 05 00 00 08\n"))
      << sim.output;
  EXPECT_TRUE(sim.waitFor("03 03 F1\n" + mm + " -> (empty datagram)\n")) << sim.output;
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.exitStatus(), 0);
}

TEST_F(SimProgram, ABadRackFileIsReportedWithItsLineAndNothingIsServed) {
  std::ofstream(rackPath) << "[[mm]]\naddress = \"" << address << "\"\ninterlocks = 99\n";
  Program sim({"--rack", rackPath.string()});
  EXPECT_EQ(sim.exitStatus(), 2);
  EXPECT_NE(sim.output.find(rackPath.string() + ":3: interlocks must be 0..31, not 99"), std::string::npos)
      << sim.output;
}

TEST_F(SimProgram, HelpNamesTheOptions) {
  Program sim({"--help"});
  EXPECT_EQ(sim.exitStatus(), 0);
  EXPECT_NE(sim.output.find("--rack"), std::string::npos) << sim.output;
  EXPECT_NE(sim.output.find("--no-console"), std::string::npos) << sim.output;
  EXPECT_NE(sim.output.find("--trace"), std::string::npos) << sim.output;
}

}  // namespace
}  // namespace q7700sim::testing
