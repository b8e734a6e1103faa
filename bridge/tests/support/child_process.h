// A program the test starts, with its output in files, ended by its own
// process id and never by name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace q77bridge::testing {

class ChildProcess {
 public:
  // Starts argv (argv[0] a path) with extra "NAME=value" variables; its
  // standard output and error go to outPath and errPath.
  ChildProcess(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
               const std::vector<std::string>& environment = {});
  // Kills it (SIGKILL) when it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number);
  // The exit code once it exited (-signal when a signal ended it), empty when
  // it still runs after timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_;
};

// The whole content of a file, empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace q77bridge::testing
