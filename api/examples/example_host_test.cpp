// Runs the example host program against an in-process simulated rack and
// checks what it prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "support/rack_fixture.h"

namespace {

// Runs command and returns its standard output; exitCode receives its exit status.
std::string runProgram(const std::string& command, int& exitCode) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  exitCode = ::pclose(pipe);
  return output;
}

TEST(ExampleHost, PrintsTheIomMapAndDrivesTheDigitalAndRelayModules) {
  q7700sim::MmConfig mm;
  mm.address = q7700sim::testing::loopbackAddress(0);
  mm.resetTime = std::chrono::milliseconds(50);
  mm.modules = {q77test::moduleAt(0, 7741, 0x0102), q77test::moduleAt(3, 7729, 0x0100),
                q77test::moduleAt(7, 7785, 0x0105)};
  q7700sim::RackConfig rack;
  rack.mms.push_back(mm);
  q7700sim::Simulator simulator(rack);

  int exitCode = -1;
  const std::string output = runProgram(std::string(Q7700_EXAMPLE_PROGRAM) + " " + mm.address, exitCode);
  EXPECT_EQ(exitCode, 0) << output;
  for (const char* line : {"3 IOMs registered\n",
                           "  port  0: product 7741, firmware 1.02\n", "  port  3: product 7729, firmware 1.00\n",
                           "  port  7: product 7785, firmware 1.05\n",
                           "7729 at port 3: outputs A5 3C -> inputs A5 3C (status 0x000)\n",
                           "7785 at port 7: relays 81 -> read back 81 (status 0x000)\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << output;
  }
  EXPECT_NE(output.find("MM " + mm.address + " is online\n"), std::string::npos) << output;
}

}  // namespace
