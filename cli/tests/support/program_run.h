// Runs a program to its end with standard input from a text, and keeps its
// standard output, standard error and exit status apart.
#pragma once

#include <string>
#include <vector>

namespace q77test {

struct Finished {
  int exitCode = -1;  // the exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// argv[0] is the program's path. A program still running after 60 s is killed.
Finished runProgram(const std::vector<std::string>& argv, const std::string& input = "",
                    const std::vector<std::string>& extraEnvironment = {});

}  // namespace q77test
