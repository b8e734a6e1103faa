// The MM's COM ports as a host reaches them: UDP 10001..10004, the console,
// the rack file and the test API.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

constexpr std::uint16_t kComUdpPort1 = 10001;

// Talks to a running simulator through a real UDP client, while rig.mm() gives direct access to
// the same MM, so a test can compare what was answered with the state behind it.
class ComUdpTest : public ::testing::Test {
 protected:
  // COM numbers start at 1, so COM1 is UDP port 10001 and COM4 is 10004. The result has to be
  // checked before use, since it is empty when no answer came.
  std::optional<Datagram> ask(int com, const Bytes& command) {
    rig.client.send(rig.address, static_cast<std::uint16_t>(kComUdpPort1 + com - 1), command);
    return rig.client.receive();
  }
  SimRig rig{{}, 40};
};

TEST_F(ComUdpTest, EachPortAnswersFromItsOwnUdpPort) {
  for (int com = 1; com <= 4; ++com) {
    const std::optional<Datagram> answer = ask(com, {0x14});  // open, sequence 1
    ASSERT_TRUE(answer) << "COM" << com;
    EXPECT_EQ(answer->bytes, Bytes{0x11});
    EXPECT_EQ(answer->fromAddress, rig.address);
    // The answer has to leave from the port that was asked, as a host tells the COM ports apart by
    // it.
    EXPECT_EQ(answer->fromPort, kComUdpPort1 + com - 1);
    EXPECT_TRUE(rig.mm().com(com).state().open);
  }
}

TEST_F(ComUdpTest, PortsKeepSeparateBuffers) {
  ask(1, {0x04});
  ask(3, {0x04});
  ask(1, {0x01, 'o', 'n', 'e'});
  // COM3 is open but empty, so it answers with the status byte alone; the bytes looped back on
  // COM1 must not show up here.
  const std::optional<Datagram> three = ask(3, {0x02, 0x10, 0x00});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->bytes, Bytes{0x01});
  const std::optional<Datagram> one = ask(1, {0x02, 0x10, 0x00});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->bytes, (Bytes{0x01, 'o', 'n', 'e'}));
}

TEST_F(ComUdpTest, OfflineMmAnswersNoComCommand) {
  rig.mm().setOffline(true);
  rig.client.send(rig.address, kComUdpPort1, {0x04});
  EXPECT_TRUE(rig.client.quietFor(std::chrono::milliseconds(200)));
  // The command was dropped, not just left unanswered: the port did not open.
  EXPECT_FALSE(rig.mm().com(1).state().open);
}

TEST_F(ComUdpTest, ComPortsAreDeafWhileTheMmResets) {
  // This goes to the frame port, not a COM port: port 0xFF is the MM itself, 3 the frame length
  // and 0xF1 the reset opcode.
  rig.client.send(rig.address, 10000, {0xFF, 0x03, 0xF1});
  ASSERT_TRUE(rig.client.quietFor(std::chrono::milliseconds(100)));
  ASSERT_TRUE(rig.mm().resetting());
  rig.client.send(rig.address, kComUdpPort1, {0x04});
  EXPECT_TRUE(rig.client.quietFor(std::chrono::milliseconds(200)));
  // The reset runs on the rig's own clock, so it ends when the test advances the time and not by
  // waiting.
  rig.time->advance(std::chrono::seconds(1));
  const std::optional<Datagram> answer = ask(1, {0x04});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->bytes, Bytes{0x01});
}

TEST_F(ComUdpTest, AnswerHookSeesAndSilencesComTraffic) {
  std::uint16_t seenPort = 0;
  // What the hook returns is sent in place of the normal answers, so an empty vector silences the
  // port.
  rig.sim->setAnswerHook([&](const Incoming& in, std::vector<Outgoing> normal) {
    seenPort = in.localPort;
    EXPECT_EQ(normal.size(), 1u);
    return std::vector<Outgoing>{};
  });
  rig.client.send(rig.address, kComUdpPort1 + 1, {0x07});
  EXPECT_TRUE(rig.client.quietFor(std::chrono::milliseconds(200)));
  // The hook holds a reference to the local seenPort, and the rig outlives this test body, so the
  // hook has to go before the local does.
  rig.sim->setAnswerHook({});
  EXPECT_EQ(seenPort, kComUdpPort1 + 1);
}

TEST_F(ComUdpTest, ConsoleDrivesAPortOfTheMm) {
  ask(2, {0x04});
  // The console receives a backslash and an r, and decodes them to a carriage return itself.
  const std::string shown = rig.sim->command("com 2 receive hello\\r");
  EXPECT_NE(shown.find("COM2 open"), std::string::npos) << shown;
  const std::optional<Datagram> got = ask(2, {0x02, 0x10, 0x00});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, (Bytes{0x01, 'h', 'e', 'l', 'l', 'o', '\r'}));
  rig.sim->command("com 2 error parity");
  // Parity 0x04 plus the open bit 0x01.
  EXPECT_EQ(rig.mm().com(2).statusByte(), 0x05);
  EXPECT_NE(rig.sim->command("com 2 far none").find("far side none"), std::string::npos);
  EXPECT_EQ(rig.mm().com(2).farSide(), ComFarSide::none);
  // Here a bad command comes back as text starting with error:, where comConsoleCommand called
  // directly throws.
  EXPECT_EQ(rig.sim->command("com 5").rfind("error:", 0), 0u);
  EXPECT_EQ(rig.sim->command("com 1 far modem").rfind("error:", 0), 0u);
  EXPECT_NE(rig.sim->command("help").find("com COM far"), std::string::npos);
  EXPECT_NE(rig.sim->command("show").find("COM4 closed"), std::string::npos);
}

TEST_F(ComUdpTest, PortNumbersOutsideOneToFourThrow) {
  EXPECT_THROW(rig.mm().com(0), std::out_of_range);
  EXPECT_THROW(rig.mm().com(5), std::out_of_range);
}

TEST(ComRackFile, FarSidesComeFromTheRackFile) {
  const RackConfig rack = parseRack(
      "[[mm]]\naddress = \"127.0.0.2\"\ncom = [\"none\", \"loopback\", \"none\"]\n", "rack.toml");
  ASSERT_EQ(rack.mms.size(), 1u);
  // The list fills the ports from COM1 upwards. Only three are named in the file, so COM4 keeps
  // the default, loopback.
  const std::array<ComFarSide, 4> expected = {ComFarSide::none, ComFarSide::loopback, ComFarSide::none,
                                              ComFarSide::loopback};
  EXPECT_EQ(rack.mms[0].comFarSides, expected);
  EXPECT_THROW(parseRack("[[mm]]\naddress = \"127.0.0.2\"\ncom = [\"modem\"]\n", "rack.toml"), RackError);
  // Five entries are one more than there are COM ports.
  EXPECT_THROW(parseRack("[[mm]]\naddress = \"127.0.0.2\"\ncom = [\"pty\",\"pty\",\"pty\",\"pty\",\"pty\"]\n",
                         "rack.toml"),
               RackError);
}

TEST(ComRackFile, PtyFarSideFromTheRackPrintsItsPath) {
  RackConfig rack = oneMmRack(loopbackAddress(41), {});
  rack.mms[0].comFarSides[2] = ComFarSide::pty;
  // Declared outside the try block so that the simulator lives on after it.
  std::unique_ptr<Simulator> served;
  try {
    served = std::make_unique<Simulator>(rack);
  } catch (const std::runtime_error& e) {
    // Only a missing pseudo-terminal skips the test; another failure, such as an address that
    // cannot be bound, is thrown on and fails it.
    if (std::string(e.what()).find("pseudo-terminal") == std::string::npos) throw;
    GTEST_SKIP() << "no pseudo-terminal on this system: " << e.what();
  }
  Simulator& sim = *served;
  const std::string path = sim.mm(rack.mms[0].address).com(3).ptyPath();
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  EXPECT_NE(sim.command("show").find(path), std::string::npos);
}

}  // namespace
}  // namespace q7700sim::testing
