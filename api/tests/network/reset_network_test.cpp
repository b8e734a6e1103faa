// Q77_ResetNetwork against the simulator: the exchanges it makes, its result,
// and the debug lines it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/driver.h"
#include "q7700.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
using Lines = std::vector<std::string>;

const Bytes kReset{0xFF, 0x03, 0xF1};
const Bytes kProbe{0xFF, 0x03, 0xFF};
const Bytes kClearResetFlag{0xFF, 0x04, 0xF2, 0x80};

class ResetNetwork : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(0, 7762), q77test::moduleAt(2, 7785)}};
    return options;
  }
};

TEST_F(ResetNetwork, MmThatResetsAtOnceComesOnlineInFourExchanges) {
  rack().mm().setResetTime(std::chrono::milliseconds(0));
  // Some traffic first, so that the statistics have something to clear.
  Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  ASSERT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);

  q77test::DebugCapture debug;
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(Q77_ResetNetwork(0), 1);
  // No IOM is registered: the online step has nothing to send.
  EXPECT_EQ(wire.datagrams(), (std::vector<Bytes>{kReset, kProbe, kClearResetFlag}));
  EXPECT_EQ(q77test::readStatistics(), (q77test::Statistics{0, 0, 0}));
  EXPECT_EQ(debug.lines(), Lines{});
  EXPECT_EQ(rack().mm().statusFlags(Q77_MM_PORT) & 0x80, 0);
}

TEST_F(ResetNetwork, WaitsForAnMmThatTakesItsTimeAndClearsEveryRegisteredIom) {
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  q77::sessionOf(0)->slots[2].stickyStatus = 0x10;
  rack().mm().setResetTime(std::chrono::milliseconds(100));

  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(Q77_ResetNetwork(0), 1);
  const auto sent = wire.datagrams();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent.front(), kReset);
  EXPECT_EQ(sent[1], kProbe);
  EXPECT_EQ(sent[sent.size() - 2], kClearResetFlag);
  EXPECT_EQ(sent.back(), (Bytes{0x00, 0x04, 0xF2, 0xDF, 0x02, 0x04, 0xF2, 0xDF}));
  EXPECT_EQ(q77::sessionOf(0)->slots[2].stickyStatus, 0);
  // The modules came back from the MM's reset with their reset flags, now cleared.
  EXPECT_EQ(rack().mm().statusFlags(0), 0);
  EXPECT_EQ(rack().mm().statusFlags(2), 0);
  EXPECT_EQ(q77test::readStatistics(), (q77test::Statistics{0, 0, 0}));
}

// On the network in the test process every answer comes within the 30 ms a
// reset waits, however loaded the machine.
class ResetNetworkOnTheTestsClock : public q77test::OnFakeNetwork<ResetNetwork> {};

TEST_F(ResetNetworkOnTheTestsClock, MmThatAnswersEveryResetRunsOutOfBudgetInReset) {
  rack().mm().setAnswersReset(true);
  q77test::DebugCapture debug;
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(Q77_ResetNetwork(0), 0);
  const auto sent = wire.datagrams();
  EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const Bytes& d) { return d == kReset; }));
  // Each answered reset costs 1; the estimate restarts at the second reset.
  EXPECT_EQ(sent.size(), 8781u);
  EXPECT_EQ(debug.lines(), (Lines{"Q77_ResetNetwork failed: msecs elapsed: 8780, timeout: 8780\n",
                                  "Q77_ResetNetwork: failed timeout - STATE_RESET\n"}));
}

TEST_F(ResetNetwork, FailureOfTheOnlineStepIsReported) {
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  rack().mm().setResetTime(std::chrono::milliseconds(0));
  // The MM drops every datagram that is not for itself.
  rack().simulator().setAnswerHook([](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> out) {
    if (!in.bytes.empty() && in.bytes[0] != 0xFF) out.clear();
    return out;
  });
  q77test::DebugCapture debug;
  EXPECT_EQ(Q77_ResetNetwork(0), 0);
  EXPECT_EQ(debug.lines(), Lines{"Q77_ResetNetwork: STATE_ONLINE. execute fail\n"});
}

TEST_F(ResetNetwork, NoFreeTransactionIsReported) {
  std::vector<Q77_HTRANSACT> held;
  for (int i = 0; i < 20; ++i) held.push_back(Q77_SchedOpen(0, 0));
  ASSERT_EQ(Q77_SchedOpen(0, 0), nullptr);
  q77test::DebugCapture debug;
  EXPECT_EQ(Q77_ResetNetwork(0), 0);
  EXPECT_EQ(debug.lines(), Lines{"Q77_ResetNetwork: failed allocation error\n"});
  for (Q77_HTRANSACT t : held) Q77_SchedExecuteFinish(t, nullptr);
}

TEST_F(ResetNetwork, BadHbdAndClosedSessionAreReported) {
  q77test::DebugCapture debug;
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(Q77_ResetNetwork(1), 0);
  Q77_BoardClose(0);
  EXPECT_EQ(Q77_ResetNetwork(0), 0);
  EXPECT_EQ(debug.lines(), (Lines{"Q77_ResetNetwork: hbd exceeds mmcount\n", "Q77_ResetNetwork: mm closed\n"}));
  EXPECT_EQ(wire.count(), 0u);
}

}  // namespace
