// A transaction executes once per take: a second start or execute of one that
// is on the wire or already completed is refused with Q77_ERR_STARTED, sends
// nothing, runs no handler again and leaves the transaction taken, so that the
// caller's wait and finish still see the first run's result.
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "raw_actions.h"
#include "support/held_answers.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

class OncePerTake : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(2, 7723)}};
    return options;
  }
  void TearDown() override {
    rack().simulator().setAnswerHook({});
    RackTest::TearDown();
  }
};

// Counts its runs in the int its destination points to.
void countRun(q77::ActionRecord* action) { ++*static_cast<int*>(action->destination); }

TEST_F(OncePerTake, ASecondStartOrExecuteIsRefusedAndChangesNothing) {
  q77test::WireCapture wire(rack().simulator());
  // The MM keeps its answer until the second start and execute have met the first run on the wire.
  q77test::HeldAnswers held(rack().simulator());
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  ASSERT_NE(h, nullptr);
  std::int16_t id = 0;
  int runs = 0;
  q77test::rawProductId(h, 2, &id);
  q77::registerHandler(q77test::transactionOf(h), nullptr, &runs, 0, countRun, nullptr);

  ASSERT_EQ(Q77_SchedExecuteStart(h, 20'000), 0u);
  ASSERT_TRUE(held.awaitArrivals(1));
  EXPECT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_STARTED);  // on the wire
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), Q77_ERR_STARTED);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), Q77_ERR_PENDING);
  EXPECT_EQ(runs, 0);
  held.release();
  EXPECT_EQ(Q77_SchedExecuteWait(h), 0u);  // still taken: Execute released nothing
  EXPECT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_STARTED);  // completed
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), Q77_ERR_STARTED);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), 0u);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), 0u);

  EXPECT_EQ(id, 7723);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(wire.count(), 1u);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_BAD_TRANSACTION);  // released once
  EXPECT_EQ(q77test::sessionAt(0).freeCount, 20);
}

// Nothing to send: the first start completes it at once, the second is refused.
TEST_F(OncePerTake, ATransactionCompletedAtOnceIsNotRunAgain) {
  q77test::WireCapture wire(rack().simulator());
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  int runs = 0;
  q77::Transaction& t = q77test::transactionOf(h);
  ASSERT_EQ(q77::selectGenericPort(t, 2), 0u);
  q77::registerHandler(t, nullptr, &runs, 0, countRun, nullptr);
  ASSERT_EQ(Q77_SchedExecuteStart(h, 1000), 0u);
  EXPECT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_STARTED);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), Q77_ERR_STARTED);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), 0u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(wire.count(), 0u);
}

// A start that failed queued nothing: starting again gives the same failure.
TEST_F(OncePerTake, AFailedStartStaysTheSameFailure) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77test::rawNop(h, 16);
  EXPECT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_BAD_PORT);
  EXPECT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_BAD_PORT);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_BAD_PORT);
}

// Several threads, each with its own transactions, start each twice while the
// I/O workers carry the first: every second start is refused, every
// transaction goes out once and comes back once (ThreadSanitizer watches the
// second start against the worker writing the result).
TEST_F(OncePerTake, SecondStartsFromSeveralThreadsNeverQueueAgain) {
  q77test::WireCapture wire(rack().simulator());
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::array<int, kThreads> refused{};
  std::array<int, kThreads> answered{};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &refused, &answered] {
      for (int round = 0; round < kRounds; ++round) {
        Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
        if (h == nullptr) continue;
        std::int16_t id = 0;
        q77test::rawProductId(h, 2, &id);
        if (Q77_SchedExecuteStart(h, 1000) != 0) {
          Q77_SchedExecuteFinish(h, nullptr);
          continue;
        }
        if (Q77_SchedExecuteStart(h, 1000) == Q77_ERR_STARTED) ++refused[i];
        if (Q77_SchedExecuteFinish(h, nullptr) == 0 && id == 7723) ++answered[i];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(refused[i], kRounds) << "thread " << i;
    EXPECT_EQ(answered[i], kRounds) << "thread " << i;
  }
  EXPECT_EQ(wire.count(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(q77test::sessionAt(0).freeCount, 20);
}

}  // namespace
