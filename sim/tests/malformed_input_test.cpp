// What the MM answers to input it cannot use. A datagram it cannot split into
// frames gets nothing; a frame it cannot run gets the communication-error
// flag; a frame for a port without an answering module gets status 0x40.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

class MalformedInput : public ::testing::Test {
 protected:
  SimRig rig{{{.port = 1, .model = 99, .firmware = 0x0100, .settings = {}}}};
};

struct Unsplittable {
  const char* what;
  Bytes datagram;
};

TEST_F(MalformedInput, DatagramsThatDoNotSplitIntoFramesGetNoAnswer) {
  const Unsplittable cases[] = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"two bytes", {0xFF, 0x03}},
      {"length byte below 3", {0xFF, 0x02, 0xFF}},
      {"length byte 0", {0xFF, 0x00, 0xFF}},
      {"length past the end", {0xFF, 0x05, 0xFF}},
      {"second frame past the end", {0xFF, 0x03, 0xFF, 0x01, 0x04, 0xF5}},
      {"trailing byte", {0xFF, 0x03, 0xFF, 0x00}},
      {"over 1024 bytes", Bytes(1025, 0xFF)},
  };
  for (const Unsplittable& c : cases) {
    EXPECT_TRUE(rig.unanswered(c.datagram)) << c.what;
  }
  // Nothing it dropped left a trace.
  EXPECT_EQ(rig.mm().statusFlags(1), 0x00);
}

TEST_F(MalformedInput, UnknownOpcodeKeepsEarlierAnswersAndFlagsTheModule) {
  // F5 answers, 0x42 is no opcode of a generic module, F6 after it is skipped.
  EXPECT_EQ(rig.ask({0x01, 0x05, 0xF5, 0x42, 0xF6}), (Bytes{0x01, 0x05, 0x40, 0x00, 0x63}));
  // The module keeps the flag until the host clears it.
  EXPECT_EQ(rig.ask({0x01, 0x03, 0xFF}), (Bytes{0x01, 0x03, 0x40}));
  EXPECT_EQ(rig.ask({0x01, 0x04, 0xF2, 0x40}), (Bytes{0x01, 0x03, 0x00}));
}

TEST_F(MalformedInput, ACommandCutShortByItsFrameIsACommunicationError) {
  // F2 needs one argument byte; the frame ends first. The next frame still runs.
  EXPECT_EQ(rig.ask({0x01, 0x03, 0xF2, 0xFF, 0x03, 0xFF}), (Bytes{0x01, 0x03, 0x40, 0xFF, 0x03, 0x00}));
}

TEST_F(MalformedInput, UnknownMmOpcodeFlagsOnlyThatAnswer) {
  EXPECT_EQ(rig.ask({0xFF, 0x04, 0x01, 0x77}), (Bytes{0xFF, 0x04, 0x40, 0x00}));
  EXPECT_EQ(rig.ask({0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x00}));
}

TEST_F(MalformedInput, FramesWithoutAnAnsweringModuleGetStatus40AndNoData) {
  rig.mm().plug(3, 99);
  rig.mm().setSilent(3, true);
  const std::uint8_t ports[] = {0x00, 0x03, 0x0F, 0x10, 0x7E};  // empty, silent, empty, and no ports at all
  for (std::uint8_t p : ports) {
    EXPECT_EQ(rig.ask({0xFF, 0x03, 0xFF, p, 0x04, 0xF5, 0xF6}), (Bytes{0xFF, 0x03, 0x00, p, 0x03, 0x40})) << int(p);
  }
  // A reset alone for an empty port expects no frame: the datagram is acknowledged empty.
  EXPECT_EQ(rig.ask({0x00, 0x03, 0xF1}), Bytes{});
}

TEST_F(MalformedInput, AResponseThatWouldOverflowItsFrameStopsWithTheErrorFlag) {
  // 126 product-ID reads ask for 252 data bytes; a frame holds 251.
  Bytes command{0x01, 128};
  command.insert(command.end(), 126, 0xF5);
  const std::optional<Bytes> answer = rig.ask(command);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 3u + 125 * 2);
  EXPECT_EQ((*answer)[1], 253);
  EXPECT_EQ((*answer)[2], 0x40);
}

TEST_F(MalformedInput, AFrameOfExactly254BytesIsServed) {
  Bytes command{0x01, 254};
  command.insert(command.end(), 252, 0xFF);
  EXPECT_EQ(rig.ask(command), (Bytes{0x01, 0x03, 0x00}));
}

}  // namespace
}  // namespace q7700sim::testing
