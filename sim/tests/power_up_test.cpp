// Power-up as hardware does it: the MM and every module report their reset
// flag (bit 7) from power-on until a host clears it; modules plugged, swapped
// or moved in power up the same way; a power cycle silences the MM and then
// brings everything back as after power-up, keeping what is wired to it.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

using std::chrono::milliseconds;

const Bytes kProbe{0xFF, 0x03, 0xFF};
const Bytes kClearMm{0xFF, 0x04, 0xF2, 0x80};
constexpr int kRelays = 2;   // 7785
constexpr int kStrain = 5;   // 7746
constexpr int kUnknown = 9;  // a model with the generic commands only

std::vector<ModuleConfig> rackModules() {
  return {{.port = kRelays, .model = 7785, .firmware = 0x0100, .settings = {}},
          {.port = kStrain, .model = 7746, .firmware = 0x0100, .settings = {}},
          {.port = kUnknown, .model = 99, .firmware = 0x0100, .settings = {}}};
}

// The status byte of port's answer to a product-ID read.
std::uint8_t productIdStatus(SimRig& rig, int port) {
  const std::optional<Bytes> answer = rig.ask({static_cast<std::uint8_t>(port), 0x03, 0xF5});
  return answer && answer->size() == 5 ? (*answer)[2] : 0xEE;
}

TEST(PowerUp, TheMmAndEveryModuleReportTheResetFlagUntilTheHostClearsIt) {
  SimRig rig(rackModules(), 0, true);
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));  // a read clears nothing
  for (const int port : {kRelays, kStrain, kUnknown}) EXPECT_EQ(productIdStatus(rig, port), 0x80) << port;

  EXPECT_EQ(rig.ask(kClearMm), (Bytes{0xFF, 0x03, 0x00}));
  EXPECT_EQ(rig.ask({kRelays, 0x04, 0xF2, 0x80}), (Bytes{kRelays, 0x03, 0x00}));
  EXPECT_EQ(productIdStatus(rig, kRelays), 0x00);
  // Clearing one module leaves the others flagged.
  EXPECT_EQ(productIdStatus(rig, kStrain), 0x80);
  EXPECT_EQ(productIdStatus(rig, kUnknown), 0x80);
  EXPECT_EQ(rig.mm().statusFlags(255), 0x00);
}

// From a rack a host brought online, each way a module comes in.
TEST(PowerUp, AModulePluggedSwappedOrMovedInComesWithItsResetFlag) {
  SimRig rig(rackModules());
  for (const int port : {kRelays, kStrain, kUnknown}) ASSERT_EQ(productIdStatus(rig, port), 0x00) << port;

  EXPECT_EQ(rig.sim->command("plug 7 7729"), "MM " + rig.address + " port 7: 7729 plugged\n");
  EXPECT_EQ(productIdStatus(rig, 7), 0x80);
  EXPECT_EQ(rig.sim->command("swap 9 to 7723"), "MM " + rig.address + " port 9: now 7723\n");
  EXPECT_EQ(productIdStatus(rig, kUnknown), 0x80);
  rig.mm().plug(12, 7785);
  EXPECT_EQ(productIdStatus(rig, 12), 0x80);

  // Moving a module is pulling it out and plugging it in again: it powers up
  // (its outputs are off), and the port it left is empty.
  EXPECT_EQ(rig.ask({kRelays, 0x04, 0x02, 0x5A}), (Bytes{kRelays, 0x03, 0x00}));
  EXPECT_EQ(rig.mm().outputs(kRelays), (Bytes{0x5A}));
  EXPECT_EQ(rig.sim->command("swap 2 with 3"), "MM " + rig.address + " ports 2 and 3 exchanged\n");
  EXPECT_EQ(rig.ask({0x03, 0x03, 0xF5}), (Bytes{0x03, 0x05, 0x80, 0x1E, 0x69}));
  EXPECT_EQ(rig.mm().outputs(3), (Bytes{0x00}));
  EXPECT_EQ(rig.ask({kRelays, 0x03, 0xF5}), (Bytes{kRelays, 0x03, 0x40}));
  // The module that did not move keeps its clear flag.
  EXPECT_EQ(productIdStatus(rig, kStrain), 0x00);
}

class PowerCycle : public ::testing::Test {
 protected:
  // The state a host left: outputs on, watchdog on, a comm-error flag, a
  // forced input, an EEPROM byte, COM1 open with data waiting.
  void SetUp() override {
    ASSERT_EQ(rig.ask({kRelays, 0x04, 0x02, 0x81}), (Bytes{kRelays, 0x03, 0x00}));
    ASSERT_EQ(rig.ask({0xFF, 0x04, 0xF3, 0x32}), (Bytes{0xFF, 0x03, 0x00}));
    ASSERT_EQ(rig.ask({kStrain, 0x05, 0x0E, 0x10, 0x42}), (Bytes{kStrain, 0x03, 0x00}));
    rig.mm().setStatusFlags(kUnknown, 0x41);
    rig.mm().setInputs(kRelays, {0x0F});
    rig.mm().configure(kStrain, "ch0_load", "50");
    ASSERT_EQ(com1({0x04}), (Bytes{0x01}));  // open
    rig.mm().com(1).receiveFromLine({'h', 'i'});
    ASSERT_TRUE(rig.mm().com(1).state().open);
  }

  // One COM1 command and its answer.
  std::optional<Bytes> com1(const Bytes& command) {
    rig.client.send(rig.address, 10001, command);
    const std::optional<Datagram> answer = rig.client.receive();
    if (!answer) return std::nullopt;
    return answer->bytes;
  }

  SimRig rig{rackModules()};
};

TEST_F(PowerCycle, TheMmAnswersNothingWhileOffComPortsIncluded) {
  rig.mm().powerCycle(milliseconds(500));
  EXPECT_TRUE(rig.mm().resetting());
  {
    AnswerLog log(*rig.sim);
    rig.client.send(rig.address, 10000, kProbe);
    rig.client.send(rig.address, 10001, {0x07});
    rig.time->advance(milliseconds(499));
    rig.client.send(rig.address, 10000, {kRelays, 0x03, 0xF5});
    EXPECT_EQ(log.first(3), (std::vector<std::size_t>{0, 0, 0}));
  }
  rig.time->advance(milliseconds(1));
  EXPECT_FALSE(rig.mm().resetting());
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));
}

TEST_F(PowerCycle, EverythingComesBackAsAfterPowerUpButWhatIsWiredStays) {
  EXPECT_EQ(rig.sim->command("power-cycle 0"),
            "MM " + rig.address + " power-cycled: silent for 0 ms, then back with its reset flags\n");
  EXPECT_EQ(rig.ask(kProbe), (Bytes{0xFF, 0x03, 0x80}));
  // Exactly the reset flag: the comm-error and model flags are gone.
  for (const int port : {kRelays, kStrain, kUnknown}) EXPECT_EQ(productIdStatus(rig, port), 0x80) << port;
  EXPECT_EQ(rig.mm().outputs(kRelays), (Bytes{0x00}));
  EXPECT_EQ(rig.mm().watchdog(), 0);
  const ComPortState com = rig.mm().com(1).state();
  EXPECT_FALSE(com.open);
  EXPECT_EQ(com.rxCount, 0u);
  EXPECT_EQ(com1({0x02, 0x10, 0x00}), (Bytes{0x80}));  // closed: a receive is rejected

  // Wired to the rack, so kept: forced inputs, the load, the EEPROM.
  EXPECT_EQ(rig.mm().inputs(kRelays), (Bytes{0x0F}));
  EXPECT_EQ(rig.mm().reading(kStrain, "ch0_load"), "50");
  EXPECT_EQ(rig.ask({kStrain, 0x04, 0x0D, 0x10}), (Bytes{kStrain, 0x04, 0x80, 0x42}));
}

TEST_F(PowerCycle, TheConsoleTakesTheTimeOffOrItsDefault) {
  EXPECT_EQ(rig.sim->command("power-cycle"),
            "MM " + rig.address + " power-cycled: silent for 1000 ms, then back with its reset flags\n");
  rig.time->advance(milliseconds(999));
  EXPECT_TRUE(rig.mm().resetting());
  rig.time->advance(milliseconds(1));
  EXPECT_FALSE(rig.mm().resetting());
  EXPECT_EQ(rig.sim->command("power-cycle -1"), "error: time off must be 0..60000, not '-1'\n");
  EXPECT_EQ(rig.sim->command("power-cycle 1 2"), "error: usage: power-cycle [MS]\n");
  EXPECT_THROW(rig.mm().powerCycle(milliseconds(-1)), std::invalid_argument);
}

}  // namespace
}  // namespace q7700sim::testing
