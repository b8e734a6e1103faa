// The phase a transaction is in at each step of its road, and the completion
// a waiter sleeps on: whatever mix of bounded waits meets the end of an
// exchange, the completion's count is taken again before the transaction goes
// back to its pool (a count left over would end the next take's wait early).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/lifecycle.h"
#include "raw_actions.h"
#include "sched/execute.h"
#include "support/rack_fixture.h"

namespace {

using q77::Phase;

class PhaseTest : public q77test::RackTest {
 protected:
  void TearDown() override {
    rack().mm().setOffline(false);
    RackTest::TearDown();
  }
};

struct Road {
  const char* name;
  // Runs the steps on a taken transaction; each has the result to expect and
  // the phases (a mask of 1 << phase) the transaction may be in after it.
  std::vector<std::function<std::uint32_t(Q77_HTRANSACT)>> steps;
  std::vector<std::uint32_t> results;
  std::vector<std::uint32_t> phases;
  std::uint32_t finished;  // what Q77_SchedExecuteFinish returns
};

constexpr std::uint32_t in(Phase phase) { return 1u << phase; }
// Started and not yet seen to end: whether a worker has it yet, or its answer is already back.
constexpr std::uint32_t kOut = in(q77::PHASE_QUEUED) | in(q77::PHASE_ON_WIRE) | in(q77::PHASE_ENDED);

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

std::uint32_t startNop(Q77_HTRANSACT h) {
  q77test::rawNop(h, 255);
  return Q77_SchedExecuteStart(h, 1000);
}

std::uint32_t firstEnded(Q77_HTRANSACT h) {
  std::uint32_t index = 99;
  return Q77_SchedExecuteWaitFirst(&h, 1, -1, &index);
}

class PhaseRoads : public PhaseTest, public ::testing::WithParamInterface<Road> {};

TEST_P(PhaseRoads, EachStepLeavesItsPhase) {
  const Road& road = GetParam();
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  ASSERT_NE(h, nullptr);
  q77::Transaction& t = q77test::transactionOf(h);
  EXPECT_EQ(q77::phaseOf(t), q77::PHASE_BUILDING);
  for (std::size_t i = 0; i < road.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(road.steps[i](h), road.results[i]);
    EXPECT_NE(in(q77::phaseOf(t)) & road.phases[i], 0u) << "phase " << q77::phaseOf(t);
  }
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), road.finished);
  EXPECT_EQ(q77::phaseOf(t), q77::PHASE_RELEASED);
  EXPECT_EQ(q77test::sessionAt(0).freeCount, 20);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhaseRoads,
    ::testing::Values(
        Road{"StartedWaitedFor",
             {startNop, [](Q77_HTRANSACT h) { return Q77_SchedExecuteWait(h); }},
             {0, 0},
             {kOut, in(q77::PHASE_COMPLETED)},
             0},
        Road{"StartedAndSeenToEndFirst",
             {startNop, firstEnded, [](Q77_HTRANSACT h) { return Q77_SchedExecuteIsResponded(h); }},
             {0, 0, 0},
             {kOut, in(q77::PHASE_ENDED), in(q77::PHASE_COMPLETED)},
             0},
        Road{"StartFailed",
             {[](Q77_HTRANSACT h) {
                q77test::rawNop(h, 16);
                return Q77_SchedExecuteStart(h, 1000);
              },
              [](Q77_HTRANSACT h) { return Q77_SchedExecuteWait(h); }},
             {Q77_ERR_BAD_PORT, Q77_ERR_BAD_PORT},
             {in(q77::PHASE_BUILDING), in(q77::PHASE_BUILDING)},
             Q77_ERR_BAD_PORT},
        Road{"NothingToSend",
             {[](Q77_HTRANSACT h) { return Q77_SchedExecuteStart(h, 1000); },
              [](Q77_HTRANSACT h) { return Q77_SchedExecuteStart(h, 1000); }},
             {0, Q77_ERR_STARTED},
             {in(q77::PHASE_COMPLETED), in(q77::PHASE_COMPLETED)},
             0},
        Road{"StartedTwice",
             {startNop, [](Q77_HTRANSACT h) { return Q77_SchedExecuteStart(h, 1000); },
              [](Q77_HTRANSACT h) { return Q77_SchedExecuteWait(h); }},
             {0, Q77_ERR_STARTED, 0},
             {kOut, kOut, in(q77::PHASE_COMPLETED)},
             0}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// A silent exchange met by many short waits from the holder (each may give
// up just as the exchange ends) leaves no count on the completion, and the
// next take of the same transaction waits for its own answer.
TEST_F(PhaseTest, BoundedWaitsAroundTheEndLeaveTheCompletionEmpty) {
  rack().mm().setOffline(true);
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  ASSERT_NE(h, nullptr);
  q77::Transaction& t = q77test::transactionOf(h);
  q77test::rawNop(h, 255);
  ASSERT_EQ(Q77_SchedExecuteStart(h, 200), 0u);
  std::uint32_t status = Q77_ERR_PENDING;
  for (int i = 0; i < 10000 && status == Q77_ERR_PENDING; ++i) status = q77::waitAndEvaluate(t, 1);
  EXPECT_EQ(status, Q77_ERR_TIMEOUT);
  EXPECT_EQ(t.completion.count, 0);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_TIMEOUT);

  // The pool hands the same transaction out again (it was pushed last).
  rack().mm().setOffline(false);
  Q77_HTRANSACT again = Q77_SchedOpen(0, 0);
  ASSERT_EQ(again, h);
  q77test::rawNop(again, 255);
  ASSERT_EQ(Q77_SchedExecuteStart(again, 1000), 0u);
  EXPECT_EQ(Q77_SchedExecuteWait(again), 0u);
  EXPECT_EQ(Q77_SchedExecuteFinish(again, nullptr), 0u);
}

}  // namespace
