// q7700-sim as a child process of a scripted run: its console on a pipe,
// what it prints read line by line.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// q7700-sim as a child: its console on a pipe, what it prints read line by line.
class SimProcess {
 public:
  SimProcess(const std::string& program, const std::string& rack, const std::string& pcap) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {program, "--rack", rack, "--pcap", pcap};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    console_ = in[1];
    output_ = out[0];
    if (spawned != 0) throw std::runtime_error(program + ": " + std::strerror(spawned));
  }
  ~SimProcess() {
    if (console_ >= 0) {
      say("quit");
      ::close(console_);
    }
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    ::close(output_);
  }

  // Reads what the simulator prints until a line holds text; false at its end.
  bool waitFor(const std::string& text) {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.find(text) != std::string::npos) return true;
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // One console command, and the line of its reply that says it took effect.
  bool command(const std::string& line, const std::string& reply) {
    say(line);
    return waitFor(reply);
  }

 private:
  void say(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(console_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("the simulator's console is gone");
  }
  pid_t pid_ = -1;
  int console_ = -1;
  int output_ = -1;
  std::string buffer_;
};

}  // namespace
