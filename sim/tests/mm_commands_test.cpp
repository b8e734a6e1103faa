// The MM's own commands: reset with its silence and reset flag, link status,
// interlocks, watchdog.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

using std::chrono::milliseconds;

const Bytes kProbe{0xFF, 0x03, 0xFF};
const Bytes kReset{0xFF, 0x03, 0xF1};
const Bytes kClearReset{0xFF, 0x04, 0xF2, 0x80};

class MmCommands : public ::testing::Test {
 protected:
  SimRig rig{{{.port = 0, .model = 99, .firmware = 0x0100, .settings = {}},
              {.port = 2, .model = 7785, .firmware = 0x0100, .settings = {}}}};
};

TEST_F(MmCommands, ResetIsSilentForTheResetTimeThenReportsBit7UntilCleared) {
  {
    AnswerLog log(*rig.sim);
    rig.client.send(rig.address, 10000, kReset);
    rig.client.send(rig.address, 10000, kProbe);
    EXPECT_EQ(log.first(2), (std::vector<std::size_t>{0, 0}));
    EXPECT_TRUE(rig.mm().resetting());
    rig.time->advance(milliseconds(249));
    rig.client.send(rig.address, 10000, kProbe);
    EXPECT_EQ(log.first(3), (std::vector<std::size_t>{0, 0, 0}));
  }
  rig.time->advance(milliseconds(1));
  EXPECT_FALSE(rig.mm().resetting());
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));
  EXPECT_EQ(rig.ask(kClearReset), (Bytes{0xFF, 0x03, 0x00}));
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x00}));
}

TEST_F(MmCommands, ResetAlsoResetsEveryModuleAndTheWatchdog) {
  EXPECT_EQ(rig.ask({0xFF, 0x04, 0xF3, 0x32}), (Bytes{0xFF, 0x03, 0x00}));
  EXPECT_EQ(rig.mm().watchdog(), 0x32);
  rig.mm().setResetTime(milliseconds(0));
  rig.client.send(rig.address, 10000, kReset);
  EXPECT_EQ(rig.ask({0x00, 0x03, 0xFF, 0x02, 0x03, 0xFF}), (Bytes{0x00, 0x03, 0x80, 0x02, 0x03, 0x80}));
  EXPECT_EQ(rig.mm().watchdog(), 0);
}

TEST_F(MmCommands, CommandsBeforeTheResetRunAndTheRestOfTheDatagramIsDropped) {
  rig.mm().setResetTime(milliseconds(0));
  // Watchdog 5, reset, then a watchdog 9 that never runs; port 0's clear never runs either.
  rig.mm().setStatusFlags(0, 0x01);
  rig.mm().setInterlocks(0x01);
  rig.client.send(rig.address, 10000, {0xFF, 0x07, 0xF3, 0x05, 0xF1, 0xF3, 0x09, 0x00, 0x04, 0xF2, 0x01});
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));  // the first thing back answers the probe
  EXPECT_EQ(rig.mm().watchdog(), 0);
  EXPECT_EQ(rig.mm().statusFlags(0), 0x81);
}

TEST_F(MmCommands, ResetTimeZeroIsBackForTheNextProbe) {
  rig.mm().setResetTime(milliseconds(0));
  rig.client.send(rig.address, 10000, kReset);
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));
  EXPECT_EQ(rig.ask(kClearReset), (Bytes{0xFF, 0x03, 0x00}));
}

TEST_F(MmCommands, AnMmThatAnswersTheResetCommandNeverResets) {
  rig.mm().setAnswersReset(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.ask(kReset), (Bytes{0xFF, 0x03, 0x00}));
  EXPECT_FALSE(rig.mm().resetting());
  EXPECT_EQ(rig.mm().statusFlags(0), 0x00);
}

TEST_F(MmCommands, LinkStatusFollowsPlugUnplugSilenceAndSwaps) {
  const Bytes link{0xFF, 0x03, 0x00};
  EXPECT_EQ(rig.ask(link), (Bytes{0xFF, 0x05, 0x00, 0x00, 0x05}));
  rig.mm().plug(15, 7723);
  rig.mm().plug(9, 99);
  EXPECT_EQ(rig.ask(link), (Bytes{0xFF, 0x05, 0x00, 0x82, 0x05}));
  rig.mm().setSilent(2, true);
  EXPECT_EQ(rig.ask(link), (Bytes{0xFF, 0x05, 0x00, 0x82, 0x01}));
  rig.mm().unplug(0);
  EXPECT_EQ(rig.ask(link), (Bytes{0xFF, 0x05, 0x00, 0x82, 0x00}));
  rig.mm().setSilent(2, false);
  rig.mm().swapPorts(2, 3);
  EXPECT_EQ(rig.ask(link), (Bytes{0xFF, 0x05, 0x00, 0x82, 0x08}));
  EXPECT_EQ(rig.mm().linkStatus(), 0x8208);
  // The moved module answers its new port number, powered up again.
  EXPECT_EQ(rig.ask({0x03, 0x04, 0xF5, 0xF7}), (Bytes{0x03, 0x06, 0x80, 0x1E, 0x69, 0x03}));
}

TEST_F(MmCommands, AHotPluggedModulePowersUpWithItsResetFlag) {
  rig.mm().plug(7, 7727, 0x0203);
  EXPECT_EQ(rig.ask({0x07, 0x04, 0xF5, 0xF6}), (Bytes{0x07, 0x07, 0x80, 0x1E, 0x2F, 0x02, 0x03}));
  // Replacing the model at a port: the port answers the new product ID.
  rig.mm().plug(7, 7729);
  EXPECT_EQ(rig.ask({0x07, 0x03, 0xF5}), (Bytes{0x07, 0x05, 0x80, 0x1E, 0x31}));
}

TEST_F(MmCommands, InterlocksAndStatusFlagsAsSet) {
  rig.mm().setInterlocks(0x15);
  EXPECT_EQ(rig.ask({0xFF, 0x03, 0x01}), (Bytes{0xFF, 0x04, 0x00, 0x15}));
  rig.mm().setStatusFlags(2, 0x23);
  EXPECT_EQ(rig.ask({0x02, 0x03, 0xFF}), (Bytes{0x02, 0x03, 0x23}));
  EXPECT_EQ(rig.ask({0x02, 0x04, 0xF2, 0x03}), (Bytes{0x02, 0x03, 0x20}));
}

TEST_F(MmCommands, AnOfflineMmAnswersNothing) {
  {
    AnswerLog log(*rig.sim);
    rig.mm().setOffline(true);
    rig.client.send(rig.address, 10000, kProbe);
    rig.client.send(rig.address, 10000, {0x02, 0x03, 0xF5});
    EXPECT_EQ(log.first(2), (std::vector<std::size_t>{0, 0}));
  }
  rig.mm().setOffline(false);
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x00}));
}

}  // namespace
}  // namespace q7700sim::testing
