// Started transactions whose answers nobody reads at once: Start sends on the
// calling thread while an I/O slot is free; an exchange nobody waits for still
// gets its resends and its time-out; a queued transaction goes out as soon as
// an answer frees a slot, though nobody reads that answer; a bounded look
// hands the exchange back for the rest of its tries.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/lifecycle.h"
#include "raw_actions.h"
#include "support/rack_fixture.h"

namespace {

using namespace std::chrono_literals;

class Stepwise : public q77test::RackTest {
 protected:
  void TearDown() override {
    rack().mm().setOffline(false);
    rack().simulator().setAnswerHook({});
    RackTest::TearDown();
  }
};

// A no-op on the MM port, started; null when it could not be.
Q77_HTRANSACT startedNop(std::int32_t retries, std::int32_t timeoutMs) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, retries);
  if (h == nullptr) return nullptr;
  q77test::rawNop(h, 255);
  if (Q77_SchedExecuteStart(h, timeoutMs) != 0) {
    Q77_SchedExecuteFinish(h, nullptr);
    return nullptr;
  }
  return h;
}

// Looks at the statistics until done says yes, for at most 10 s; true when it did.
bool statisticsReach(const std::function<bool(const q77test::Statistics&)>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done(q77test::readStatistics(0))) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(Stepwise, StartSendsAtOnceWhileASlotIsFree) {
  std::array<Q77_HTRANSACT, 4> started{};
  for (Q77_HTRANSACT& h : started) {
    h = startedNop(0, 1000);
    ASSERT_NE(h, nullptr);
  }
  // Counted on the calling thread before Start returned.
  EXPECT_EQ(q77test::readStatistics(0)[0], 4u);
  for (Q77_HTRANSACT h : started) EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_NONE);
  EXPECT_EQ(q77test::readStatistics(0)[1], 4u);
}

// Nobody waits: the session's own thread resends at each deadline and ends it
// with the time-out, which then waits for its holder.
TEST_F(Stepwise, AnExchangeNobodyWaitsForIsResentAndTimesOut) {
  rack().mm().setOffline(true);
  Q77_HTRANSACT h = startedNop(2, 50);
  ASSERT_NE(h, nullptr);
  q77::Transaction& t = q77test::transactionOf(h);
  EXPECT_TRUE(statisticsReach([](const q77test::Statistics& s) { return s[0] == 3 && s[2] == 2; }));
  for (int i = 0; i < 2000 && q77::phaseOf(t) != q77::PHASE_ENDED; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(q77::phaseOf(t), q77::PHASE_ENDED);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), Q77_ERR_TIMEOUT);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_TIMEOUT);
  EXPECT_EQ(q77test::readStatistics(0), (q77test::Statistics{3, 0, 2}));
}

// A look that finds nothing hands the exchange back: the tries go on without
// the holder and its answer waits for it.
TEST_F(Stepwise, ALookThatFindsNothingLeavesTheTriesToGoOn) {
  // Only the first try goes unanswered.
  auto datagrams = std::make_shared<std::atomic<int>>(0);
  rack().simulator().setAnswerHook([datagrams](const q7700sim::Incoming&, std::vector<q7700sim::Outgoing> normal) {
    return datagrams->fetch_add(1) == 0 ? std::vector<q7700sim::Outgoing>{} : normal;
  });
  Q77_HTRANSACT h = startedNop(1, 500);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), Q77_ERR_PENDING);
  EXPECT_EQ(q77::phaseOf(q77test::transactionOf(h)), q77::PHASE_AWAITING);
  // The resend goes out and its answer is read without the holder.
  EXPECT_TRUE(statisticsReach([](const q77test::Statistics& s) { return s[0] == 2 && s[1] == 1; }));
  EXPECT_EQ(Q77_SchedExecuteWait(h), Q77_ERR_NONE);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_NONE);
  EXPECT_EQ(q77test::readStatistics(0), (q77test::Statistics{2, 1, 1}));
}

// Four answered exchanges hold every slot and nobody reads their answers; the
// fifth, queued, still goes out long before the first time-out would free one.
TEST_F(Stepwise, AQueuedTransactionGoesOutOnceAnAnswerIsIn) {
  constexpr std::int32_t kLongMs = 60000;
  std::array<Q77_HTRANSACT, 5> started{};
  for (Q77_HTRANSACT& h : started) {
    h = startedNop(0, kLongMs);
    ASSERT_NE(h, nullptr);
  }
  EXPECT_TRUE(statisticsReach([](const q77test::Statistics& s) { return s[0] == 5; }));
  // Taken in the opposite order: the last one does not wait for the first ones' holder.
  for (auto h = started.rbegin(); h != started.rend(); ++h) EXPECT_EQ(Q77_SchedExecuteFinish(*h, nullptr), 0u);
  EXPECT_EQ(q77test::readStatistics(0), (q77test::Statistics{5, 5, 0}));
}

}  // namespace
