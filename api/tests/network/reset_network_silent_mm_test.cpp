// Q77_ResetNetwork against an MM that never answers: the budget runs out
// while probing, after about nine seconds of silent exchanges, on the clock
// of the network in the test process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "q7700.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using Lines = std::vector<std::string>;

class SilentMm : public q77test::OnFakeNetwork<q77test::RackTest> {};

TEST_F(SilentMm, BudgetRunsOutInSync) {
  rack().mm().setOffline(true);
  q77test::DebugCapture debug;
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(Q77_ResetNetwork(0), 0);
  // One reset, then 292 probes of 30 estimated milliseconds each.
  EXPECT_EQ(wire.count(), 293u);
  EXPECT_EQ(debug.lines(), (Lines{"Q77_ResetNetwork failed: msecs elapsed: 8790, timeout: 8780\n",
                                  "Q77_ResetNetwork: failed timeout - STATE_SYNC\n"}));
  std::uint32_t stats[3] = {0, 0, 0};
  ASSERT_EQ(Q77_ReadStatistics(0, stats), 1);
  EXPECT_EQ(stats[0], 293u);  // a failed reset leaves its own sends counted
  EXPECT_EQ(stats[1], 0u);
  // The reset's own wait and 292 silent probes of 30 ms each.
  EXPECT_GE(rack().network().elapsedMs(), 292 * 30);
}

}  // namespace
