// Runs a program with standard input from a text, and keeps its standard
// output, standard error and exit status apart.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace q77test {

struct Finished {
  int exitCode = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A started program. Its standard input is the text given, then closed.
// Programs still running 60 s after their start are killed.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& argv, const std::string& input = "",
                 const std::vector<std::string>& extraEnvironment = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Collects output until standard output holds text; false when the
  // program ended (or the 60 s passed) first.
  bool waitForOutput(const std::string& text);
  // Sends a signal to the program.
  void signal(int number);
  // Collects the rest of the output and waits for the exit.
  Finished finish();

 private:
  // Reads what is there within waitMs; false once both outputs are closed.
  bool collect(int waitMs);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  Finished result_;
  long long deadlineMs_ = 0;
};

// Starts argv (argv[0] is the program's path) and waits for its end.
Finished runProgram(const std::vector<std::string>& argv, const std::string& input = "",
                    const std::vector<std::string>& extraEnvironment = {});

}  // namespace q77test
