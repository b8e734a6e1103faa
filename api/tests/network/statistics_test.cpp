// Q77_ReadStatistics over a session's life.
#include <gtest/gtest.h>

#include <chrono>

#include "q7700.h"
#include "support/rack_fixture.h"

namespace {

using Stats = q77test::Statistics;
using q77test::readStatistics;

class Statistics : public q77test::RackTest {};

TEST_F(Statistics, CountOneCleanTransaction) {
  EXPECT_EQ(readStatistics(), (Stats{0, 0, 0}));
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  ASSERT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  EXPECT_EQ(readStatistics(), (Stats{1, 1, 0}));
}

TEST_F(Statistics, SuccessfulResetClearsThem) {
  rack().mm().setResetTime(std::chrono::milliseconds(0));
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  ASSERT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  ASSERT_EQ(Q77_ResetNetwork(0), 1);
  EXPECT_EQ(readStatistics(), (Stats{0, 0, 0}));
}

TEST_F(Statistics, BadHbdWritesNothing) {
  Stats stats{7, 7, 7};
  EXPECT_EQ(Q77_ReadStatistics(1, stats.data()), 0);
  EXPECT_EQ(stats, (Stats{7, 7, 7}));
}

TEST_F(Statistics, ClosedSessionReadsZero) {
  Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  ASSERT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  Q77_BoardClose(0);
  EXPECT_EQ(readStatistics(), (Stats{0, 0, 0}));
}

}  // namespace
