// Runs what the staged install holds, and the consumers built against it,
// against an in-process simulated rack.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "q7700sim/host_clear.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "support/program_run.h"
#include "support/rack_fixture.h"

namespace {

using q77test::moduleAt;

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    q7700sim::MmConfig mm;
    mm.address = address_;
    mm.modules = {moduleAt(3, 7729), moduleAt(7, 7785)};
    q7700sim::RackConfig rack;
    rack.mms.push_back(mm);
    sim_ = std::make_unique<q7700sim::Simulator>(rack);
    // The consumers register without a network reset: a rack a host already brought online.
    q7700sim::testing::clearResetFlagsAsHost(*sim_);
  }

  const std::string address_ = q7700sim::testing::loopbackAddress(0);
  const std::string stage_ = Q7700_STAGE;
  std::unique_ptr<q7700sim::Simulator> sim_;
};

TEST_F(Installed, TheFindPackageConsumerRegistersTheIoms) {
  const auto run =
      q77test::runProgram({std::string(Q7700_CONSUMERS) + "/find_package/find_package_consumer", address_});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "find_package consumer, library 2.0.5: 2 IOMs at " + address_ +
                         ": success\n  port 3: 7729\n  port 7: 7785\n");
}

// Built with pkg-config's flags alone, it finds the staged library only through the loader's path.
TEST_F(Installed, ThePkgConfigConsumerSwitchesTheRelays) {
  const auto run = q77test::runProgram({std::string(Q7700_CONSUMERS) + "/pkg_config/pkg_config_consumer", address_}, "",
                                       {"LD_LIBRARY_PATH=" + stage_ + "/" + Q7700_STAGE_LIBDIR});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "pkg-config consumer, library 2.0.5: registering: success\n"
            "relays at port 7: set 0x81, read 0x81: success\n"
            "relays at port 5: port 5 holds no IOM of a known model (0x605)\n");
}

TEST_F(Installed, TheStagedToolsRun) {
  const auto scan = q77test::runProgram({stage_ + "/bin/q77", "scan", address_});
  EXPECT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.out.find("2 IOMs attached"), std::string::npos) << scan.out;
  for (const char* page : {"q77.1", "q7700-sim.1", "q77-bridge.1"})
    EXPECT_EQ(::access((stage_ + "/share/man/man1/" + page).c_str(), R_OK), 0) << page;
  const auto sim = q77test::runProgram({stage_ + "/bin/q7700-sim", "--help"});
  EXPECT_EQ(sim.exitCode, 0) << sim.err;
  EXPECT_NE(sim.out.find("--rack"), std::string::npos) << sim.out;
  // Without --rack the installed simulator takes the rack installed beside it.
  EXPECT_NE(sim.out.find(stage_ + "/share/q7700/racks/default.toml"), std::string::npos) << sim.out;
}

}  // namespace
