// Waiting for the first of several started transactions across sessions: the
// one that ended first is named and the others stay on the wire; a silent MM's
// time-out ends its transaction; what is not on the wire ends at once; a wait
// of 0 only looks; bad arguments are refused; waits meet completions and a
// close from other threads.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "raw_actions.h"
#include "support/rack_fixture.h"

namespace {

constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// A no-operation of MM hbd on its MM port (no retries); null when none could be taken.
Q77_HTRANSACT nopOf(std::uint32_t hbd) {
  Q77_HTRANSACT h = Q77_SchedOpen(hbd, 0);
  if (h != nullptr) q77test::rawNop(h, 255);
  return h;
}

Q77_HTRANSACT startedNopOf(std::uint32_t hbd, std::int32_t timeoutMs) {
  Q77_HTRANSACT h = nopOf(hbd);
  if (h != nullptr && Q77_SchedExecuteStart(h, timeoutMs) != 0) {
    Q77_SchedExecuteFinish(h, nullptr);
    return nullptr;
  }
  return h;
}

// Two sessions to one simulated MM (a second MM address is not to be had
// everywhere), of which session 0 can be made silent.
class WaitFirst : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override { return q77test::withClosedBoards(1); }
  void SetUp() override {
    RackTest::SetUp();
    Q77_DriverClose();
    ASSERT_EQ(Q77_DriverOpen(2), 0);
    for (std::uint32_t hbd = 0; hbd < 2; ++hbd) ASSERT_EQ(Q77_BoardOpen(hbd, nullptr, rack().address().c_str()), 0u);
  }
  void TearDown() override {
    rack().simulator().setAnswerHook({});
    RackTest::TearDown();
  }
  // Nothing sent from session 0's sockets is answered.
  void silenceSession0() {
    std::set<std::uint16_t> ports;
    for (const q77::Transaction& t : q77test::sessionAt(0).transactions) ports.insert(t.localPort);
    rack().simulator().setAnswerHook([ports](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> normal) {
      return ports.count(in.fromPort) != 0 ? std::vector<q7700sim::Outgoing>{} : normal;
    });
  }
};

// The silent session's transaction comes first in the array, so only a wait woken
// by the other session's answer names index 1 before the time-out.
TEST_F(WaitFirst, NamesTheTransactionThatEndedFirstAcrossSessions) {
  silenceSession0();
  std::array<Q77_HTRANSACT, 2> started{startedNopOf(0, 1000), startedNopOf(1, 1000)};
  ASSERT_NE(started[0], nullptr);
  ASSERT_NE(started[1], nullptr);

  std::uint32_t index = kNoIndex;
  ASSERT_EQ(Q77_SchedExecuteWaitFirst(started.data(), 2, -1, &index), Q77_ERR_NONE);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(started[0]), Q77_ERR_PENDING);  // still on the wire
  EXPECT_EQ(Q77_SchedExecuteFinish(started[1], nullptr), Q77_ERR_NONE);

  index = kNoIndex;
  ASSERT_EQ(Q77_SchedExecuteWaitFirst(started.data(), 1, -1, &index), Q77_ERR_NONE);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(Q77_SchedExecuteFinish(started[0], nullptr), Q77_ERR_TIMEOUT);
}

// 0 only looks and a bounded wait gives up with Q77_ERR_PENDING, leaving
// *indexOut alone; the silent MM's time-out then ends the transaction, and its
// result is there without a further wait.
TEST_F(WaitFirst, ASilentMmEndsAtItsTimeOutAndNothingBefore) {
  silenceSession0();
  Q77_HTRANSACT h = startedNopOf(0, 1000);
  ASSERT_NE(h, nullptr);

  std::uint32_t index = kNoIndex;
  EXPECT_EQ(Q77_SchedExecuteWaitFirst(&h, 1, 0, &index), Q77_ERR_PENDING);
  EXPECT_EQ(Q77_SchedExecuteWaitFirst(&h, 1, 20, &index), Q77_ERR_PENDING);
  EXPECT_EQ(index, kNoIndex);

  ASSERT_EQ(Q77_SchedExecuteWaitFirst(&h, 1, 5000, &index), Q77_ERR_NONE);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), Q77_ERR_TIMEOUT);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_TIMEOUT);
  EXPECT_EQ(q77test::readStatistics(0)[0], 1u);  // sent once, no retry
}

// Transactions that are not on the wire end at once, even to a wait that only
// looks, and keep their own status; of several that ended the lowest index is named.
struct NotOnTheWire {
  const char* name;
  // Prepares a taken transaction of MM 0.
  std::function<void(Q77_HTRANSACT)> prepare;
  std::uint32_t finishStatus;
};

void PrintTo(const NotOnTheWire& c, std::ostream* out) { *out << c.name; }

class WaitFirstNotOnTheWire : public q77test::RackTest, public ::testing::WithParamInterface<NotOnTheWire> {};

TEST_P(WaitFirstNotOnTheWire, EndsAtOnce) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  ASSERT_NE(h, nullptr);
  GetParam().prepare(h);
  std::uint32_t index = kNoIndex;
  EXPECT_EQ(Q77_SchedExecuteWaitFirst(&h, 1, 0, &index), Q77_ERR_NONE);
  EXPECT_EQ(index, 0u);

  // Behind one that is answered and already taken: the lower index wins.
  Q77_HTRANSACT answered = startedNopOf(0, 1000);
  ASSERT_NE(answered, nullptr);
  ASSERT_EQ(Q77_SchedExecuteWait(answered), Q77_ERR_NONE);
  std::array<Q77_HTRANSACT, 2> both{answered, h};
  EXPECT_EQ(Q77_SchedExecuteWaitFirst(both.data(), 2, 0, &index), Q77_ERR_NONE);
  EXPECT_EQ(index, 0u);

  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), GetParam().finishStatus);
  EXPECT_EQ(Q77_SchedExecuteFinish(answered, nullptr), Q77_ERR_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitFirstNotOnTheWire,
    ::testing::Values(
        NotOnTheWire{"NeverStarted", [](Q77_HTRANSACT h) { q77test::rawNop(h, 255); }, Q77_ERR_NONE},
        NotOnTheWire{"StartFailed",
                     [](Q77_HTRANSACT h) {
                       q77test::rawNop(h, 16);
                       Q77_SchedExecuteStart(h, 1000);
                     },
                     Q77_ERR_BAD_PORT},
        NotOnTheWire{"NothingToSend",
                     [](Q77_HTRANSACT h) { ASSERT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_NONE); },
                     Q77_ERR_NONE},
        NotOnTheWire{"AnsweredAndWaitedFor",
                     [](Q77_HTRANSACT h) {
                       q77test::rawNop(h, 255);
                       ASSERT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_NONE);
                       ASSERT_EQ(Q77_SchedExecuteWait(h), Q77_ERR_NONE);
                     },
                     Q77_ERR_NONE}),
    [](const ::testing::TestParamInfo<NotOnTheWire>& info) { return std::string(info.param.name); });

// Every refusal is immediate and names the first handle that is not taken.
TEST_F(WaitFirst, RefusesBadArgumentsAndHandlesThatAreNotTaken) {
  Q77_HTRANSACT taken = nopOf(0);
  Q77_HTRANSACT released = nopOf(1);
  ASSERT_NE(taken, nullptr);
  ASSERT_NE(released, nullptr);
  Q77_SchedExecuteFinish(released, nullptr);
  int notATransaction = 0;
  auto* foreign = reinterpret_cast<Q77_HTRANSACT>(&notATransaction);

  struct Case {
    const char* name;
    std::vector<Q77_HTRANSACT> handles;
    std::uint32_t count;
    bool withIndex;
    std::uint32_t result;
    std::uint32_t index;
  };
  const Case cases[] = {
      {"null array", {}, 1, true, Q77_ERR_BAD_ARGUMENT, kNoIndex},
      {"null indexOut", {taken}, 1, false, Q77_ERR_BAD_ARGUMENT, kNoIndex},
      {"count 0", {taken}, 0, true, Q77_ERR_BAD_ARGUMENT, kNoIndex},
      {"null handle", {taken, nullptr}, 2, true, Q77_ERR_BAD_TRANSACTION, 1},
      {"released handle", {taken, taken, released}, 3, true, Q77_ERR_BAD_TRANSACTION, 2},
      {"foreign pointer", {foreign, taken}, 2, true, Q77_ERR_BAD_TRANSACTION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t index = kNoIndex;
    const Q77_HTRANSACT* array = c.handles.empty() ? nullptr : c.handles.data();
    EXPECT_EQ(Q77_SchedExecuteWaitFirst(array, c.count, -1, c.withIndex ? &index : nullptr), c.result);
    EXPECT_EQ(index, c.index);
  }
  EXPECT_EQ(Q77_SchedExecuteFinish(taken, nullptr), Q77_ERR_NONE);
}

// Two threads each keep transactions to both MMs in flight and take them as
// they end, while the I/O workers complete others; every transaction started
// is taken once, answered, and goes back to its pool.
TEST_F(WaitFirst, ThreadsKeepingSeveralInFlightTakeEachAnswerOnce) {
  constexpr int kThreads = 2;
  constexpr int kInFlight = 6;  // three per MM
  constexpr int kTransactions = 150;
  std::array<std::atomic<int>, kThreads> answered{};
  std::array<std::atomic<int>, kThreads> failures{};
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([n, &answered, &failures] {
      std::array<Q77_HTRANSACT, kInFlight> inFlight{};
      std::uint32_t count = 0;
      int started = 0;
      const auto refill = [&] {
        while (count < kInFlight && started < kTransactions) {
          Q77_HTRANSACT h = startedNopOf(static_cast<std::uint32_t>((started + n) % 2), 2000);
          ++started;
          if (h == nullptr) {
            ++failures[n];
            continue;
          }
          inFlight[count++] = h;
        }
      };
      refill();
      while (count > 0) {
        std::uint32_t index = kNoIndex;
        if (Q77_SchedExecuteWaitFirst(inFlight.data(), count, 10000, &index) != Q77_ERR_NONE || index >= count) {
          ++failures[n];
          break;
        }
        if (Q77_SchedExecuteFinish(inFlight[index], nullptr) == Q77_ERR_NONE) ++answered[n];
        inFlight[index] = inFlight[--count];
        refill();
      }
      for (std::uint32_t i = 0; i < count; ++i) Q77_SchedExecuteFinish(inFlight[i], nullptr);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int n = 0; n < kThreads; ++n) {
    EXPECT_EQ(failures[n].load(), 0) << "thread " << n;
    EXPECT_EQ(answered[n].load(), kTransactions) << "thread " << n;
  }
  EXPECT_EQ(q77test::sessionAt(0).freeCount, 20);
  EXPECT_EQ(q77test::sessionAt(1).freeCount, 20);
}

// A close while a thread waits: what was queued ends with 0x500, what was on
// the wire with its answer, and the waiter takes every one of them, after
// which the close can end.
TEST_F(WaitFirst, AWaiterTakesEverythingAClosingSessionEnds) {
  constexpr std::uint32_t kStarted = 12;  // more than the four I/O slots
  std::array<Q77_HTRANSACT, kStarted> started{};
  for (Q77_HTRANSACT& h : started) {
    h = startedNopOf(0, 1000);
    ASSERT_NE(h, nullptr);
  }
  std::thread closer([] { Q77_BoardClose(0); });
  std::uint32_t count = kStarted;
  int endedWell = 0;
  while (count > 0) {
    std::uint32_t index = kNoIndex;
    ASSERT_EQ(Q77_SchedExecuteWaitFirst(started.data(), count, 10000, &index), Q77_ERR_NONE);
    ASSERT_LT(index, count);
    const std::uint32_t status = Q77_SchedExecuteFinish(started[index], nullptr);
    EXPECT_TRUE(status == Q77_ERR_NONE || status == Q77_ERR_MM_OFFLINE) << std::hex << status;
    endedWell += status == Q77_ERR_NONE || status == Q77_ERR_MM_OFFLINE ? 1 : 0;
    started[index] = started[--count];
  }
  closer.join();
  EXPECT_EQ(endedWell, static_cast<int>(kStarted));
  EXPECT_EQ(q77::sessionState(q77test::sessionAt(0)), q77::MM_CLOSED);
}

// More exchanges sent on their callers' threads than one wait can watch at
// once (33 sessions to one MM, four each): the answered ones at the end of
// the array are taken as they come, before the silent ones ahead of them end
// at their time-out, and long before their own time-out.
class WaitFirstOverMany : public q77test::RackTest {
 protected:
  static constexpr std::uint32_t kSessions = 33;
  q77test::RackOptions rackOptions() const override { return q77test::withClosedBoards(1); }
  void SetUp() override {
    RackTest::SetUp();
    Q77_DriverClose();
    ASSERT_EQ(Q77_DriverOpen(kSessions), 0);
    for (std::uint32_t hbd = 0; hbd < kSessions; ++hbd)
      ASSERT_EQ(Q77_BoardOpen(hbd, nullptr, rack().address().c_str()), 0u);
  }
  void TearDown() override {
    rack().simulator().setAnswerHook({});
    RackTest::TearDown();
  }
};

TEST_F(WaitFirstOverMany, AnswersBeyondOneWaitsWorthAreTakenAsTheyCome) {
  constexpr std::uint32_t kAnswered = kSessions - 1;  // the last session; the others stay silent
  std::set<std::uint16_t> silent;
  for (std::uint32_t hbd = 0; hbd < kAnswered; ++hbd) {
    for (const q77::Transaction& t : q77test::sessionAt(hbd).transactions) silent.insert(t.localPort);
  }
  rack().simulator().setAnswerHook([silent](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> normal) {
    return silent.count(in.fromPort) != 0 ? std::vector<q7700sim::Outgoing>{} : normal;
  });
  std::vector<Q77_HTRANSACT> inFlight;
  for (std::uint32_t hbd = 0; hbd < kSessions; ++hbd) {
    for (int k = 0; k < 4; ++k) {
      Q77_HTRANSACT h = startedNopOf(hbd, hbd == kAnswered ? 60000 : 1000);
      ASSERT_NE(h, nullptr);
      inFlight.push_back(h);
    }
  }
  std::vector<std::uint32_t> results;
  while (!inFlight.empty()) {
    std::uint32_t index = kNoIndex;
    ASSERT_EQ(Q77_SchedExecuteWaitFirst(inFlight.data(), static_cast<std::uint32_t>(inFlight.size()), 10000, &index),
              Q77_ERR_NONE)
        << inFlight.size() << " still out";
    ASSERT_LT(index, inFlight.size());
    results.push_back(Q77_SchedExecuteFinish(inFlight[index], nullptr));
    inFlight.erase(inFlight.begin() + index);
  }
  ASSERT_EQ(results.size(), kSessions * 4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], i < 4 ? Q77_ERR_NONE : Q77_ERR_TIMEOUT) << "taken " << i;
  }
}

}  // namespace
