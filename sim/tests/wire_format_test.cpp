// The answers of the MM byte for byte: the network probe, clearing the reset
// flag, a two-frame read with a sequence number, the sequence echo, and the
// shape of multi-frame answers.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

class WireFormat : public ::testing::Test {
 protected:
  SimRig rig{{{.port = 2, .model = 7723, .firmware = 0x0102, .settings = {}},
              {.port = 5, .model = 99, .firmware = 0x0305, .settings = {}}}};
};

TEST_F(WireFormat, NoOperationProbeAnswersTheMmStatus) {
  EXPECT_EQ(rig.ask({0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x00}));
  rig.mm().setStatusFlags(255, 0x80);
  EXPECT_EQ(rig.ask({0xFF, 0x03, 0xFF}), (Bytes{0xFF, 0x03, 0x80}));
}

TEST_F(WireFormat, ClearingTheResetFlagAnswersTheStatusAfterTheClear) {
  rig.mm().setStatusFlags(255, 0x80);
  EXPECT_EQ(rig.ask({0xFF, 0x04, 0xF2, 0x80}), (Bytes{0xFF, 0x03, 0x00}));
  EXPECT_EQ(rig.mm().statusFlags(255), 0x00);
}

TEST_F(WireFormat, LinkStatusAndProductIdWithSequenceNumberOne) {
  EXPECT_EQ(rig.ask({0x9F, 0x03, 0x00, 0x02, 0x03, 0xF5}),
            (Bytes{0x9F, 0x05, 0x00, 0x00, 0x24, 0x02, 0x05, 0x00, 0x1E, 0x2B}));
}

TEST_F(WireFormat, SequenceBitsAreEchoedIntoTheFirstResponseByte) {
  for (std::uint8_t seq = 0; seq < 8; ++seq) {
    const auto mmFirst = static_cast<std::uint8_t>(0x8F | seq << 4);
    EXPECT_EQ(rig.ask({mmFirst, 0x03, 0xFF}), (Bytes{mmFirst, 0x03, 0x00})) << int(seq);
    const auto iomFirst = static_cast<std::uint8_t>(0x02 | seq << 4);
    EXPECT_EQ(rig.ask({iomFirst, 0x03, 0xFF}), (Bytes{iomFirst, 0x03, 0x00})) << int(seq);
  }
}

TEST_F(WireFormat, EchoLandsOnTheFirstAnsweredFrameWhenTheFirstFrameOnlyResets) {
  // Port 5 reset (no response frame), then an MM no-op: the MM frame answers first.
  EXPECT_EQ(rig.ask({0x35, 0x03, 0xF1, 0xFF, 0x03, 0xFF}), (Bytes{0xBF, 0x03, 0x00}));
}

TEST_F(WireFormat, GenericReadsOfAModuleAndOfTheMm) {
  EXPECT_EQ(rig.ask({0x05, 0x05, 0xF5, 0xF6, 0xF7}), (Bytes{0x05, 0x08, 0x00, 0x00, 0x63, 0x03, 0x05, 0x05}));
  EXPECT_EQ(rig.ask({0xFF, 0x05, 0xF5, 0xF6, 0xF7}), (Bytes{0xFF, 0x08, 0x00, 0x1E, 0x19, 0x01, 0x05, 0xFF}));
}

TEST_F(WireFormat, FramesAnswerInCommandOrderAlsoForTheSamePortTwice) {
  const Bytes command{0x02, 0x03, 0xF5, 0xFF, 0x03, 0x01, 0x02, 0x04, 0xF2, 0x00, 0x02, 0x03, 0xF6};
  EXPECT_EQ(rig.ask(command), (Bytes{0x02, 0x05, 0x00, 0x1E, 0x2B, 0xFF, 0x04, 0x00, 0x00, 0x02, 0x03, 0x00,
                                     0x02, 0x05, 0x00, 0x01, 0x02}));
}

TEST_F(WireFormat, TheAnswerGoesToTheSenderFromTheFramePort) {
  rig.client.send(rig.address, 10000, {0xFF, 0x03, 0xFF});
  const std::optional<Datagram> d = rig.client.receive();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fromAddress, rig.address);
  EXPECT_EQ(d->fromPort, 10000);
}

TEST_F(WireFormat, ResetOfAnIomAloneIsAcknowledgedWithAnEmptyDatagram) {
  EXPECT_EQ(rig.ask({0x05, 0x03, 0xF1}), Bytes{});
  EXPECT_EQ(rig.mm().statusFlags(5), 0x80);
  // With another command in the same frame the frame is answered, showing the flag.
  EXPECT_EQ(rig.ask({0x05, 0x04, 0xF1, 0xFF}), (Bytes{0x05, 0x03, 0x80}));
  EXPECT_EQ(rig.ask({0x05, 0x04, 0xF2, 0xC0}), (Bytes{0x05, 0x03, 0x00}));
}

}  // namespace
}  // namespace q7700sim::testing
