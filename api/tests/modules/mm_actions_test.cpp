// Actions of the MM itself, against the simulator.
#include <gtest/gtest.h>

#include "q7700.h"
#include "core/sequence.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;

// Exercises link status, interlocks and watchdog, which address the MM instead of a module and so
// take no port. Each test opens a transaction, appends, executes and only then looks at the
// results and the captured bytes. The modules on ports 0 and 9 are there as neighbours; port 9
// serves the test that mixes both kinds of action.
class MmActions : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(0, 7785), q77test::moduleAt(9, 7727)}};
    return options;
  }
};

TEST_F(MmActions, LinkStatusAloneIsOneMmFrameAndArrivesInHostOrder) {
  q77test::WireCapture wire(rack().simulator());
  // Opened with 1 here, so the port byte carries a sequence number; the tests that open with 0 see
  // a plain 0xFF.
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  std::uint16_t link = 0;
  EXPECT_EQ(Q77_Sched7705_GetLinkStatus(t, &link), 0u);
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  EXPECT_EQ(link, 0x0201);
  ASSERT_EQ(wire.count(), 1u);
  Bytes sent = wire.datagrams()[0];
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0] & 0x8F, 0x8F) << "the MM port byte carries the sequence number in bits 4 to 6";
  EXPECT_NE(sent[0] & 0x70, 0);
  // Puts bits 4 to 6 back to ones so that the rest can be compared as fixed bytes.
  sent[0] = q77::withoutSequence(sent[0]);
  EXPECT_EQ(sent, (Bytes{0xFF, 0x03, 0x00}));
}

TEST_F(MmActions, ReadsInterlocks) {
  rack().mm().setInterlocks(0x15);
  Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
  std::uint8_t interlocks = 0;
  EXPECT_EQ(Q77_Sched7705_GetInterlocks(t, &interlocks), 0u);
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  EXPECT_EQ(interlocks, 0x15);
}

TEST_F(MmActions, WatchdogSendsOnlyTheLowByte) {
  q77test::WireCapture wire(rack().simulator());
  Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
  EXPECT_EQ(Q77_Sched7705_SetWatchdog(t, 300), 0u);
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  ASSERT_EQ(wire.count(), 1u);
  // 300 is 0x012C; the high byte is dropped and 0x2C, or 44, is sent.
  EXPECT_EQ(wire.datagrams()[0], (Bytes{0xFF, 0x04, 0xF3, 0x2C}));
  EXPECT_EQ(rack().mm().watchdog(), 0x2C);
}

TEST_F(MmActions, MmActionBetweenTwoIomActionsGetsAFrameOfItsOwn) {
  q77test::WireCapture wire(rack().simulator());
  Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
  // A value the simulator does not report, so the 0 expected below proves that the read was
  // delivered.
  std::uint8_t interlocks = 0xEE;
  std::int16_t product = 0;
  Q77_Sched7700_Nop(t, 9);
  Q77_Sched7705_GetInterlocks(t, &interlocks);
  Q77_Sched7700_IomGetProductID(t, 9, &product);
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  ASSERT_EQ(wire.count(), 1u);
  // Three frames in the order of the calls; the two actions for port 9 are not joined across the
  // MM's frame.
  EXPECT_EQ(wire.datagrams()[0], (Bytes{0x09, 0x03, 0xFF, 0xFF, 0x03, 0x01, 0x09, 0x03, 0xF5}));
  EXPECT_EQ(interlocks, 0x00);
  EXPECT_EQ(product, 7727);
}

TEST_F(MmActions, MmResetFlagGivesMmCodeButStillDeliversTheRead) {
  rack().mm().setStatusFlags(Q77_MM_PORT, 0x80);
  Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
  std::uint16_t link = 0;
  Q77_Sched7705_GetLinkStatus(t, &link);
  // The MM has a code of its own, with no port number added.
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), Q77_ERR_MM_RESET);
  EXPECT_EQ(link, 0x0201);
}

TEST_F(MmActions, NullHandleIsRejected) {
  std::uint16_t link = 0;
  std::uint8_t interlocks = 0;
  EXPECT_EQ(Q77_Sched7705_GetLinkStatus(nullptr, &link), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7705_GetInterlocks(nullptr, &interlocks), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7705_SetWatchdog(nullptr, 10), Q77_ERR_BAD_TRANSACTION);
}

}  // namespace
