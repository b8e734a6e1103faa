// The digital modules 7723, 7727, 7729 and the relay module 7785: their
// command sets on the wire, the read-back of outputs (PWM patterns included),
// forced inputs and the model status flags.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

using std::chrono::milliseconds;

constexpr std::uint8_t k7723 = 1, k7727 = 2, k7729 = 3, k7785 = 7;

class DigitalModules : public ::testing::Test {
 protected:
  SimRig rig{{{.port = k7723, .model = 7723, .firmware = 0x0102, .settings = {}},
              {.port = k7727, .model = 7727, .firmware = 0x0100, .settings = {}},
              {.port = k7729, .model = 7729, .firmware = 0x0100, .settings = {}},
              {.port = k7785, .model = 7785, .firmware = 0x0100, .settings = {}}}};
};

struct Exchange {
  const char* what;
  std::uint8_t port;
  Bytes commands;
  Bytes data;  // the answer's bytes after the status byte
};

TEST_F(DigitalModules, CommandSetsAnswerWithTheirResponseLengths) {
  // Run in order on one rig: each row may rely on the rows before it.
  const Exchange rows[] = {
      {"7723 fresh outputs", k7723, {0x05}, {0, 0, 0, 0, 0, 0}},
      {"7723 set outputs, read outputs and inputs", k7723,
       {0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x05, 0x04},
       {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
      {"7723 32-bit modes", k7723, {0x07, 0x11, 0x22, 0x33, 0x44, 0x08, 0x01}, {0x11, 0x22, 0x33, 0x44, 0x11}},
      {"7723 8-bit modes touch channels 0..7 only", k7723, {0x00, 0xF0, 0x08}, {0xF0, 0x22, 0x33, 0x44}},
      {"7723 PWM ratio of channel 31, and of channel 40 without PWM", k7723,
       {0x02, 31, 7, 9, 0x02, 40, 1, 1, 0x03, 31, 0x03, 40}, {7, 9, 0, 0}},
      {"7727 outputs read back as inputs", k7727, {0x02, 0xA5, 0x01, 0x00}, {0xA5, 0xA5}},
      {"7727 modes and ratio", k7727, {0x03, 0x0F, 0x04, 0x05, 2, 3, 4, 0x06, 2}, {0x0F, 3, 4}},
      {"7729 two-byte images", k7729, {0x02, 0x34, 0x12, 0x01, 0x00}, {0x34, 0x12, 0x34, 0x12}},
      {"7729 modes and ratio of channel 15", k7729, {0x03, 0x00, 0x80, 0x04, 0x05, 15, 200, 55, 0x06, 15},
       {0x00, 0x80, 200, 55}},
      {"7785 relays CH0 and CH7", k7785, {0x02, 0x81, 0x01, 0x00}, {0x81, 0x81}},
  };
  for (const Exchange& row : rows) EXPECT_EQ(rig.run(row.port, row.commands), row.data) << row.what;
}

TEST_F(DigitalModules, APwmChannelReadsItsPatternAtTheSimulatorsTime) {
  // 7727 channel 0: 3 counts on, 2 off (2 ms each): high for 6 ms of every 10 ms. Channel 1 follows its output.
  rig.run(k7727, {0x05, 0, 3, 2, 0x03, 0x01, 0x02, 0x02});
  const struct {
    int atMs;
    std::uint8_t inputs;
  } samples[] = {{0, 0x03}, {5, 0x03}, {6, 0x02}, {9, 0x02}, {10, 0x03}, {16, 0x02}, {20, 0x03}};
  int now = 0;
  for (const auto& s : samples) {
    rig.time->advance(milliseconds(s.atMs - now));
    now = s.atMs;
    EXPECT_EQ(rig.run(k7727, {0x00}), Bytes{s.inputs}) << "at " << s.atMs << " ms";
  }
  // On 0 never drives the channel, off 0 always does.
  rig.run(k7727, {0x05, 0, 0, 5, 0x05, 2, 5, 0, 0x03, 0x05, 0x02, 0x00});
  EXPECT_EQ(rig.run(k7727, {0x00}), Bytes{0x04});
}

TEST_F(DigitalModules, ForcedInputsOverrideTheReadBackUntilRewired) {
  rig.run(k7729, {0x02, 0xFF, 0x00});
  rig.mm().setInputs(k7729, {0x0F, 0xF0});
  EXPECT_EQ(rig.run(k7729, {0x00}), (Bytes{0x0F, 0xF0}));
  EXPECT_EQ(rig.mm().outputs(k7729), (Bytes{0xFF, 0x00}));
  // A module reset clears the outputs but not what is wired to the inputs.
  EXPECT_EQ(rig.ask({k7729, 0x03, 0xF1}), Bytes{});
  EXPECT_EQ(rig.mm().outputs(k7729), (Bytes{0x00, 0x00}));
  EXPECT_EQ(rig.mm().inputs(k7729), (Bytes{0x0F, 0xF0}));
  rig.mm().wireInputs(k7729);
  EXPECT_EQ(rig.mm().inputs(k7729), (Bytes{0x00, 0x00}));

  EXPECT_EQ(rig.sim->command("inputs 7 0x5a"), "MM " + rig.address + " port 7 inputs 5A\n");
  EXPECT_EQ(rig.run(k7785, {0x00}), Bytes{0x5A});
  EXPECT_THROW(rig.mm().setInputs(k7785, {0x01, 0x02}), std::invalid_argument);
  EXPECT_THROW(rig.mm().setInputs(0, {0x01}), std::invalid_argument);  // empty port
}

TEST_F(DigitalModules, RaisedModelFlagsShowInEveryAnswerWhileOutputsStillChange) {
  rig.sim->command("flags 2 0x03");
  EXPECT_EQ(rig.ask({k7727, 0x04, 0x02, 0x3C}), (Bytes{k7727, 0x03, 0x03}));
  EXPECT_EQ(rig.mm().outputs(k7727), Bytes{0x3C});
  EXPECT_EQ(rig.ask({k7727, 0x05, 0xF2, 0x03, 0x01}), (Bytes{k7727, 0x04, 0x00, 0x3C}));
}

TEST_F(DigitalModules, OpcodesOfAnotherModelAreCommunicationErrors) {
  // 0x03 sets modes on a 7727 but is nothing on the relay module.
  EXPECT_EQ(rig.ask({k7785, 0x05, 0x01, 0x03, 0x01}), (Bytes{k7785, 0x04, 0x40, 0x00}));
}

TEST(DigitalRack, TheInputsSettingForcesInputsAndBadOnesAreRefused) {
  const RackConfig rack = parseRack(
      "[[mm]]\naddress = \"" + loopbackAddress(0) +
          "\"\n[[mm.module]]\nport = 4\nmodel = 7729\nsettings = { inputs = \"0x01 0x80\" }\n",
      "digital.toml");
  Simulator sim(rack, std::make_shared<ManualTime>());
  EXPECT_EQ(sim.mm(loopbackAddress(0)).inputs(4), (Bytes{0x01, 0x80}));

  const char* bad[] = {"settings = { inputs = \"0x01\" }", "settings = { inputs = \"0x100 0\" }",
                       "settings = { colour = \"red\" }"};
  for (const char* line : bad) {
    try {
      (void)parseRack("[[mm]]\naddress = \"127.0.0.2\"\n[[mm.module]]\nport = 4\nmodel = 7729\n" + std::string(line),
                      "digital.toml");
      ADD_FAILURE() << line;
    } catch (const RackError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("digital.toml:6: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace q7700sim::testing
