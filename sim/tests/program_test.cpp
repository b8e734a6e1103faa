// The q7700-sim program as people start it: a rack file, the console on
// standard input, and how it stops.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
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

// Where the program's standard input comes from.
enum class Input {
  pipe,                // write() feeds it
  devNull,             // ends at once
  terminalForeground,  // a terminal, with the program in its foreground, as a shell runs `q7700-sim`
  terminalBackground,  // a terminal, with the program in a background job, as a shell runs `q7700-sim &`
};

// The exit status the stand-in shell reports when the terminal stopped the program.
constexpr int kStoppedByTerminal = 99;

// One run of the program with its output on a pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> args, Input input = Input::pipe) {
    args.insert(args.begin(), Q7700SIM_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (input == Input::terminalForeground || input == Input::terminalBackground) {
      startOnATerminal(argv.data(), input == Input::terminalBackground);
      return;
    }
    const bool inputFromDevNull = input == Input::devNull;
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
    if (posix_spawn(&pid_, Q7700SIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (inputFromDevNull) closeInput();
    program_ = pid_;
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(program_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    closeInput();
    ::close(output_);
  }

  // False when the program could not be started (no pseudo-terminal to be had).
  bool started() const { return pid_ > 0; }

  void write(const std::string& text) { ASSERT_EQ(::write(input_, text.data(), text.size()), ssize_t(text.size())); }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  void signal(int sig) { ::kill(program_, sig); }

  // Reads output until it holds `text` (true) or 5 s pass.
  bool waitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !readSome(static_cast<int>(left))) return false;
    }
    return true;
  }
  // The exit status once the program has ended (-1 if it did not within 5 s;
  // kStoppedByTerminal if the terminal stopped it).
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

  // A stand-in for an interactive shell: a session of its own whose
  // controlling terminal is a new pseudo-terminal, the program run from it
  // with the terminal as standard input, in the shell's foreground process
  // group or in a background job's group of its own. The shell relays the
  // program's exit status. write() types on the terminal; "show" is typed
  // before the program starts, so a program that reads the terminal finds
  // input at once.
  void startOnATerminal(char* const* argv, bool background) {
    int terminal = -1, slave = -1, out[2], jobPid[2];
    if (::openpty(&terminal, &slave, nullptr, nullptr, nullptr) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(jobPid, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (::write(terminal, "show\n", 5) != 5) throw std::runtime_error("typing ahead");
    pid_ = ::fork();
    if (pid_ == 0) {
      // The shell; from here on only calls that are safe after fork().
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      const pid_t job = ::fork();
      if (job == 0) {
        if (background) ::setpgid(0, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execv(argv[0], argv);
        ::_exit(127);
      }
      if (background) ::setpgid(job, job);
      (void)!::write(jobPid[1], &job, sizeof job);
      int status = 0;
      while (::waitpid(job, &status, WUNTRACED) < 0) {
      }
      if (WIFSTOPPED(status)) {
        ::kill(job, SIGKILL);
        ::waitpid(job, &status, 0);
        ::_exit(kStoppedByTerminal);
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(slave);
    ::close(out[1]);
    ::close(jobPid[1]);
    if (pid_ < 0 || ::read(jobPid[0], &program_, sizeof program_) != sizeof program_)
      throw std::runtime_error("starting the shell");
    ::close(jobPid[0]);
    input_ = terminal;
    output_ = out[0];
  }

  pid_t pid_ = -1;      // the process waited for: the program, or the shell that runs it
  pid_t program_ = -1;  // the program itself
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
  // Freshly powered up: the MM's reset flag is set.
  EXPECT_EQ(client.exchange(address, {0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x80}));
  sim.write("interlocks 0x05\nplug 3 7723\n");
  ASSERT_TRUE(sim.waitFor("error: port 3 holds a module")) << sim.output;
  EXPECT_EQ(client.exchange(address, {0xFF, 0x03, 0x01}), (Bytes{0xFF, 0x04, 0x80, 0x05}));
  sim.write("quit\n");
  EXPECT_EQ(sim.exitStatus(), 0);
}

TEST_F(SimProgram, WithoutATerminalTheEndOfInputKeepsItServingUntilSigterm) {
  Program sim({"--rack", rackPath.string()}, Input::devNull);
  ASSERT_TRUE(sim.waitFor("serving until SIGINT or SIGTERM")) << sim.output;
  EXPECT_EQ(client.exchange(address, {0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x80}));
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.exitStatus(), 0);
  EXPECT_NE(sim.output.find("stopping on SIGTERM"), std::string::npos) << sim.output;
}

TEST_F(SimProgram, OnATerminalInTheForegroundTheConsoleReadsIt) {
  Program sim({"--rack", rackPath.string()}, Input::terminalForeground);
  if (!sim.started()) GTEST_SKIP() << "no pseudo-terminal";
  ASSERT_TRUE(sim.waitFor("console ready")) << sim.output;
  sim.write("interlocks 0x05\n");
  ASSERT_TRUE(sim.waitFor("interlocks 0x05\n")) << sim.output;
  sim.write("quit\n");
  EXPECT_EQ(sim.exitStatus(), 0) << sim.output;
  EXPECT_EQ(sim.output.find("started in the background"), std::string::npos) << sim.output;
}

TEST_F(SimProgram, StartedInTheBackgroundOfATerminalItServesWithoutItsConsole) {
  Program sim({"--rack", rackPath.string()}, Input::terminalBackground);
  if (!sim.started()) GTEST_SKIP() << "no pseudo-terminal";
  ASSERT_TRUE(sim.waitFor("started in the background: no console")) << sim.output;
  EXPECT_EQ(client.exchange(address, {0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x80}));
  sim.write("interlocks 0x05\n");
  sim.signal(SIGTERM);
  // A program that read the terminal from the background would have been stopped.
  EXPECT_EQ(sim.exitStatus(), 0) << sim.output;
  EXPECT_NE(sim.output.find("stopping on SIGTERM"), std::string::npos) << sim.output;
  EXPECT_EQ(sim.output.find("console ready"), std::string::npos) << sim.output;
  EXPECT_EQ(sim.output.find("started in the background"), sim.output.rfind("started in the background")) << sim.output;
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
  EXPECT_EQ(client.exchange(address, {0x9F, 0x03, 0x00}), (Bytes{0x9F, 0x05, 0x80, 0x00, 0x08}));
  client.send(address, 10000, {0x03, 0x03, 0xF1});
  const std::string mm = address + ":10000";
  EXPECT_TRUE(sim.waitFor(mm + " <- 127.0.0.1:" + std::to_string(client.port()) + "  9F 03 00\n" + mm +
                          " -> 9F 05 80 00 08\n"))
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

// A folder or a device named as the rack is refused at once, never read.
TEST_F(SimProgram, ARackThatIsAFolderOrADeviceIsRefused) {
  for (const std::string& path : {std::string("/dev/zero"), std::filesystem::temp_directory_path().string()}) {
    Program sim({"--rack", path});
    EXPECT_EQ(sim.exitStatus(), 2) << path;
    EXPECT_NE(sim.output.find(path + ":0: cannot read the rack file: "), std::string::npos) << sim.output;
  }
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
