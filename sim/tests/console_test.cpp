// The line console: each command's effect on the running MM, and errors that
// change nothing.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Starts with a 99 on port 1 and a 7785 on port 2. Tests give console lines through run and then
// check the MM directly or ask it over the network.
class Console : public ::testing::Test {
 protected:
  std::string run(const std::string& line) { return rig.sim->command(line); }
  SimRig rig{{{.port = 1, .model = 99, .firmware = 0x0100, .settings = {}},
              {.port = 2, .model = 7785, .firmware = 0x0100, .settings = {}}}};
};

TEST_F(Console, PlugUnplugAndSwapChangeWhatTheMmAnswers) {
  EXPECT_EQ(run("plug 5 7723 1.02"), "MM " + rig.address + " port 5: 7723 plugged\n");
  EXPECT_EQ(rig.mm().model(5), 7723);
  // The reply is port, total length 7, status, then the answers in the order asked: 7723 is
  // 0x1E2B, and firmware 1.02 is 01 02. Status 0x80 is the reset bit, which the newly plugged
  // module shows.
  EXPECT_EQ(rig.ask({0x05, 0x04, 0xF5, 0xF6}), (Bytes{0x05, 0x07, 0x80, 0x1E, 0x2B, 0x01, 0x02}));
  run("swap 5 to 7729");
  EXPECT_EQ(rig.mm().model(5), 7729);
  run("swap 1 with 9");
  EXPECT_EQ(rig.mm().model(1), 0);
  EXPECT_EQ(rig.mm().model(9), 99);
  run("unplug 9");
  // Link status has one bit per port, high byte first. Ports 2 and 5 are still occupied, so bits 2
  // and 5 give 0x0024.
  EXPECT_EQ(rig.ask({0xFF, 0x03, 0x00}), (Bytes{0xFF, 0x05, 0x00, 0x00, 0x24}));
}

TEST_F(Console, SignalsFlagsAndMmSettings) {
  run("interlocks 0x1f");
  EXPECT_EQ(rig.mm().interlocks(), 0x1F);
  run("flags 2 0x03");
  EXPECT_EQ(rig.mm().statusFlags(2), 0x03);
  run("clear 2 1");
  // Clearing takes a mask: 0x03 without bit 0 leaves 0x02.
  EXPECT_EQ(rig.mm().statusFlags(2), 0x02);
  run("flags mm 0x80");
  // The MM's own flags are kept under port 255, the port byte that addresses it in frames.
  EXPECT_EQ(rig.mm().statusFlags(255), 0x80);
  run("silent 1 on");
  EXPECT_TRUE(rig.mm().silent(1));
  // A silent module drops out of the link status although it is still plugged: 0x0006 for ports 1
  // and 2 becomes 0x0004.
  EXPECT_EQ(rig.mm().linkStatus(), 0x0004);
  run("reset-time 0");
  run("answer-reset on");
  // The MM normally leaves a reset unanswered; with answer-reset on it replies, with the reset bit
  // set in the status.
  EXPECT_EQ(rig.ask({0xFF, 0x03, 0xF1}), (Bytes{0xFF, 0x03, 0x80}));
  run("offline on");
  EXPECT_TRUE(rig.mm().offline());
}

TEST_F(Console, FaultsAreSwitchedOnOneByOneAndOffTogether) {
  run("fault drop 0.25");
  run("fault delay 40");
  run("fault duplicate 0.5");
  run("fault stale on");
  run("fault length -1");
  // Each fault command sets its own field and keeps the others, so all five are in force together
  // here.
  Faults f = rig.mm().faults();
  EXPECT_EQ(f.dropProbability, 0.25);
  EXPECT_EQ(f.delay.count(), 40);
  EXPECT_EQ(f.duplicateProbability, 0.5);
  EXPECT_TRUE(f.staleAnswer);
  EXPECT_EQ(f.lengthError, -1);
  EXPECT_NE(run("fault").find("stale on"), std::string::npos);
  run("fault off");
  // f is a copy, so the faults have to be fetched again to see the change.
  f = rig.mm().faults();
  EXPECT_EQ(f.dropProbability, 0.0);
  EXPECT_FALSE(f.staleAnswer);
}

TEST_F(Console, ShowListsTheMmAndEveryModule) {
  rig.mm().setStatusFlags(1, 0x40);
  const std::string shown = run("show");
  EXPECT_TRUE(starts(shown, "MM " + rig.address + "  firmware 1.05")) << shown;
  EXPECT_NE(shown.find("port  1: 99    firmware 1.00  status 0x40"), std::string::npos) << shown;
  EXPECT_NE(shown.find("port  2: 7785"), std::string::npos) << shown;
  EXPECT_NE(shown.find("link 0x0006"), std::string::npos) << shown;
  EXPECT_NE(run("help").find("swap PORT with PORT"), std::string::npos);
}

TEST_F(Console, BadCommandsSayWhatIsWrongAndChangeNothing) {
  // Each line fails against this rack for its own reason: port 16 is out of range, port 1 is
  // already occupied for plug, 0x20 lies above the highest interlock bit and 256 does not fit a
  // status byte.
  const char* bad[] = {
      "bogus",          "plug",           "plug 16 7723",    "plug 1 7723",   "plug 4 x",
      "plug 4 7723 1.5", "unplug 0",      "swap 1",          "swap 0 to 7723", "swap 1 with 16",
      "silent 0 on",    "silent 1 maybe", "interlocks 0x20", "flags 0 1",      "flags 1 256",
      "fault drop 1.5", "fault nothing 1", "fault delay -3", "reset-time -1",  "mm 10.0.0.1",
      "inputs 1 0x01",  "outputs 9",      "offline",         "show me",
      "set 2 nosuch 1", "set 9 key 1",    "set 2 key",       "get 2 nosuch",  "get 9 name",
  };
  const std::string before = run("show");
  for (const char* line : bad) {
    const std::string out = run(line);
    EXPECT_TRUE(starts(out, "error: ")) << line << " -> " << out;
    // The prefix is 7 characters and the line end one more, so a longer text proves that there is
    // a message.
    EXPECT_GT(out.size(), 8u) << line;
  }
  // Comparing the whole listing also catches a command that reports an error after changing
  // something.
  EXPECT_EQ(run("show"), before);
  EXPECT_EQ(run(""), "");
}

// A wrong argument count answers with the command's line from help, so help
// and the errors never disagree.
TEST_F(Console, UsageErrorsQuoteTheCommandsHelpLine) {
  const struct {
    const char* line;
    const char* usage;
  } cases[] = {
      {"plug 1", "plug PORT MODEL [FIRMWARE]"},
      {"plug 1 7723 1.00 extra", "plug PORT MODEL [FIRMWARE]"},
      {"swap 1 by 7723", "swap PORT to MODEL [FIRMWARE] | swap PORT with PORT"},
      {"swap 1 with 2 3", "swap PORT to MODEL [FIRMWARE] | swap PORT with PORT"},
      {"fault drop", "fault [drop P | delay MS | duplicate P | stale on|off | length N | off]"},
      {"fault off now", "fault [drop P | delay MS | duplicate P | stale on|off | length N | off]"},
      {"set 2 key", "set PORT KEY VALUE"},
      {"show me", "show"},
      {"com", "com COM ..."},
      {"com 1 far", "com COM far loopback|pty|none"},
      {"com 1 break now", "com COM break"},
  };
  const std::string help = run("help");
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.line), std::string("error: usage: ") + c.usage + "\n") << c.line;
    const std::size_t at = help.find(std::string("\n  ") + c.usage);
    // Skips the newline and two spaces searched for and then the usage text, to reach the
    // character behind it. A space or newline there proves the whole usage was quoted, not just
    // the start of a longer one.
    const std::size_t end = at + 3 + std::string(c.usage).size();
    EXPECT_TRUE(at != std::string::npos && (help[end] == ' ' || help[end] == '\n')) << c.usage << " not in\n" << help;
  }
  EXPECT_TRUE(starts(run("com 1 jump"), "error: unknown COM command 'jump' (show, far, error")) << run("com 1 jump");
  EXPECT_EQ(run("quit"), "error: quit stops the q7700-sim program; a simulator in a test stops with its owner\n");
}

TEST(ConsoleMmSelection, CommandsGoToTheSelectedMm) {
  RackConfig rack = oneMmRack(loopbackAddress(0), {});
  // The second MM is a copy of the first and needs an address of its own before the simulator
  // starts.
  rack.mms.push_back(rack.mms[0]);
  rack.mms[1].address = loopbackAddress(1);
  Simulator sim(rack, std::make_shared<ManualTime>());
  // Until an mm command selects another, commands go to the first MM of the rack. The two
  // different values show that the selection moves later commands and leaves the first MM as it
  // was.
  sim.command("interlocks 1");
  EXPECT_EQ(sim.command("mm " + loopbackAddress(1)), "addressing MM " + loopbackAddress(1) + "\n");
  sim.command("interlocks 2");
  EXPECT_EQ(sim.mm(loopbackAddress(0)).interlocks(), 1);
  EXPECT_EQ(sim.mm(loopbackAddress(1)).interlocks(), 2);
}

}  // namespace
}  // namespace q7700sim::testing
