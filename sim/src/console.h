// The line console of the running simulator: one command in, its printout
// out. A command that fails prints "error: ..." and changes nothing. The
// commands are the rows of one table (console_table.h) in console.cpp.
#pragma once

#include <mutex>
#include <string>

namespace q7700sim {

class Simulator;

class Console {
 public:
  explicit Console(Simulator& simulator) : simulator_(simulator) {}
  std::string run(const std::string& line);

 private:
  Simulator& simulator_;
  std::mutex lock_;
  std::string selected_;  // the MM the commands address; empty: the rack's first
};

// The console's command list, as `help` prints it.
const char* consoleHelp();

// The console's command names, comma-separated.
std::string consoleCommandNames();

}  // namespace q7700sim
