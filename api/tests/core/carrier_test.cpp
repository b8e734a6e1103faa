// Exchanges a caller carries on its own thread next to those the I/O workers
// carry: the limit of four on the wire, queue order, the close, late answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/semaphore.h"
#include "one_iom_rack.h"
#include "support/wire_capture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using q7700sim::Incoming;
using q7700sim::Outgoing;

using q77test::kIomPort;
using q77test::kModel;

class CarrierTest : public q77test::OneIomRackTest {
 protected:
  void TearDown() override {
    for (std::thread& caller : callers_) caller.join();
    OneIomRackTest::TearDown();
  }

  // MM frames stay unanswered (they end in a time-out); IOM frames are answered.
  // Records when each datagram on the frame port arrived.
  void silenceTheMm() {
    rack().simulator().setAnswerHook([this](const Incoming& in, std::vector<Outgoing> normal) {
      if (in.localPort != 10000) return normal;
      {
        std::lock_guard<std::mutex> guard(arrivalsLock_);
        arrivals_.push_back(Clock::now());
      }
      return in.bytes.at(0) == 0xFF ? std::vector<Outgoing>{} : normal;
    });
  }
  Clock::time_point arrival(std::size_t index) {
    std::lock_guard<std::mutex> guard(arrivalsLock_);
    return arrivals_.at(index);
  }
  // Q77_SchedExecute of a no-operation on another thread; its result lands in *result.
  void executeOnAThread(std::uint8_t port, std::int32_t timeoutMs, std::atomic<std::uint32_t>* result) {
    Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
    ASSERT_NE(h, nullptr);
    q77test::rawNop(h, port);
    callers_.emplace_back([h, timeoutMs, result] { result->store(Q77_SchedExecute(h, timeoutMs, nullptr)); });
  }
  std::int32_t awaitingSlot() {
    q77::platform::LockGuard guard(session().workLock);
    return session().awaitingSlot;
  }
  void joinCallers() {
    for (std::thread& caller : callers_) caller.join();
    callers_.clear();
  }

  static constexpr std::uint32_t kRunning = 0xFFFFFFFFu;

 private:
  std::vector<std::thread> callers_;
  std::mutex arrivalsLock_;
  std::vector<Clock::time_point> arrivals_;
};

// Four silent exchanges fill the slots, carried by callers or by workers; a
// fifth, by a caller or by a worker, may only go out when one of them has ended.
struct FifthCase {
  friend void PrintTo(const FifthCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  int silentByCallers;  // of the four; the rest are started
  bool fifthByCaller;
};

class FifthOnTheWire : public CarrierTest, public ::testing::WithParamInterface<FifthCase> {};

TEST_P(FifthOnTheWire, WaitsForOneOfTheFourToEnd) {
  const FifthCase& c = GetParam();
  constexpr std::int32_t kSilentMs = 300;
  silenceTheMm();
  q77test::WireCapture wire(rack().simulator());
  const Clock::time_point before = Clock::now();
  std::vector<std::atomic<std::uint32_t>> callerResults(c.silentByCallers + 1);
  for (auto& result : callerResults) result = kRunning;
  std::vector<Q77_HTRANSACT> started;
  for (int i = 0; i < 4; ++i) {
    if (i < c.silentByCallers) {
      executeOnAThread(255, kSilentMs, &callerResults[i]);
    } else {
      started.push_back(q77test::startedNop(255, kSilentMs));
      ASSERT_NE(started.back(), nullptr);
    }
  }
  while (wire.count() < 4) std::this_thread::yield();

  if (c.fifthByCaller) {
    executeOnAThread(kIomPort, 1000, &callerResults.back());
    joinCallers();
    EXPECT_EQ(callerResults.back().load(), 0u);
  } else {
    Q77_HTRANSACT fifth = q77test::startedNop(kIomPort, 1000);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(Q77_SchedExecuteWait(fifth), 0u);
    EXPECT_EQ(Q77_SchedExecuteFinish(fifth, nullptr), 0u);
    joinCallers();
  }
  for (int i = 0; i < c.silentByCallers; ++i) EXPECT_EQ(callerResults[i].load(), Q77_ERR_TIMEOUT);
  for (Q77_HTRANSACT h : started) EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_TIMEOUT);

  const auto datagrams = wire.datagrams();
  ASSERT_EQ(datagrams.size(), 5u);
  EXPECT_EQ(datagrams[4].at(0), kIomPort);
  // Every one of the four waited its whole time-out after it was sent, which
  // was after `before`: the fifth cannot have left earlier than that.
  EXPECT_GE(arrival(4) - before, std::chrono::milliseconds(kSilentMs));
  EXPECT_EQ(session().freeCount, 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, FifthOnTheWire,
                         ::testing::Values(FifthCase{"four started, fifth by a caller", 0, true},
                                           FifthCase{"four callers, fifth started", 4, false},
                                           FifthCase{"two and two, fifth by a caller", 2, true},
                                           FifthCase{"four callers, fifth by a caller", 4, true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(CarrierTest, ACallerDoesNotOvertakeAQueuedTransaction) {
  q77test::WireCapture wire(rack().simulator());
  // Holding the workers' take turn keeps a started transaction in the queue
  // while every I/O slot is free: the moment a caller could jump the queue.
  ASSERT_TRUE(q77::platform::semaphoreWait(session().takeTurn, q77::platform::kWaitForever));
  Q77_HTRANSACT queued = q77test::startedNop(kIomPort, 1000);
  ASSERT_NE(queued, nullptr);
  std::atomic<std::uint32_t> callerResult{kRunning};
  executeOnAThread(255, 1000, &callerResult);
  // The caller either queues behind it or (the fault) carries its exchange at once.
  while (awaitingSlot() < 2 && callerResult.load() == kRunning) std::this_thread::yield();
  EXPECT_EQ(awaitingSlot(), 2);
  EXPECT_EQ(wire.count(), 0u);
  q77::platform::semaphoreRelease(session().takeTurn);
  joinCallers();
  EXPECT_EQ(callerResult.load(), 0u);
  EXPECT_EQ(Q77_SchedExecuteWait(queued), 0u);
  EXPECT_EQ(Q77_SchedExecuteFinish(queued, nullptr), 0u);
  const auto datagrams = wire.datagrams();
  ASSERT_EQ(datagrams.size(), 2u);
  EXPECT_EQ(awaitingSlot(), 0);
}

TEST_F(CarrierTest, BoardCloseWaitsForAnExchangeACallerCarries) {
  constexpr std::int32_t kSilentMs = 300;
  silenceTheMm();
  q77test::WireCapture wire(rack().simulator());
  const Clock::time_point before = Clock::now();
  // With the workers' take turn held, only the caller itself can put it on the wire.
  ASSERT_TRUE(q77::platform::semaphoreWait(session().takeTurn, q77::platform::kWaitForever));
  std::atomic<std::uint32_t> callerResult{kRunning};
  executeOnAThread(255, kSilentMs, &callerResult);
  while (wire.count() < 1) std::this_thread::yield();
  q77::platform::semaphoreRelease(session().takeTurn);
  Q77_BoardClose(0);
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(kSilentMs));
  EXPECT_EQ(q77::sessionState(session()), q77::MM_CLOSED);
  joinCallers();
  EXPECT_EQ(callerResult.load(), Q77_ERR_TIMEOUT);
}

// A try's late answer waits in the transaction's socket whoever carried the
// try; the next use drops it with sequence numbers and takes it without.
struct LateCase {
  friend void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::int32_t retries;
  bool nextUseStarted;       // carried by a worker rather than by the caller
  std::int16_t nextReads;    // the product ID the next use delivers
};

// On the network in the test process: the first answer comes exactly 300 ms
// late on the network's clock.
class LateAnswers : public q77test::OnFakeNetwork<CarrierTest>, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateAnswers, AreHandledAsBefore) {
  const LateCase& c = GetParam();
  // The first datagram is answered late (and its resend, if any, on time);
  // the next use's own answer carries another product ID.
  const auto count = std::make_shared<std::atomic<int>>(0);
  const int nextUse = c.retries > 0 ? 2 : 1;
  rack().simulator().setAnswerHook([count, nextUse](const Incoming& in, std::vector<Outgoing> normal) {
    if (in.localPort != 10000) return normal;
    const int index = (*count)++;
    for (Outgoing& out : normal) {
      if (index == 0) out.delay = 300ms;
      if (index == nextUse) out.bytes.at(3) = 0x12, out.bytes.at(4) = 0x34;
    }
    return normal;
  });
  Q77_HTRANSACT first = Q77_SchedOpen(0, c.retries);
  ASSERT_NE(first, nullptr);
  std::int16_t id = 0;
  q77test::rawProductId(first, kIomPort, &id);
  EXPECT_EQ(Q77_SchedExecute(first, 100, nullptr), c.retries > 0 ? 0u : Q77_ERR_TIMEOUT);
  rack().network().advance(500ms);  // the late answer now waits in the socket

  // The pool hands out the transaction just released, with the same socket.
  Q77_HTRANSACT next = Q77_SchedOpen(0, c.retries);
  ASSERT_EQ(next, first);
  id = 0;
  q77test::rawProductId(next, kIomPort, &id);
  if (c.nextUseStarted) {
    ASSERT_EQ(Q77_SchedExecuteStart(next, 1000), 0u);
    EXPECT_EQ(Q77_SchedExecuteWait(next), 0u);
    EXPECT_EQ(Q77_SchedExecuteFinish(next, nullptr), 0u);
  } else {
    EXPECT_EQ(Q77_SchedExecute(next, 1000, nullptr), 0u);
  }
  EXPECT_EQ(id, c.nextReads) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateAnswers,
    ::testing::Values(LateCase{"sequence numbers, next use by a worker", 1, true, 0x1234},
                      LateCase{"sequence numbers, next use by the caller", 1, false, 0x1234},
                      LateCase{"no sequence numbers, next use by a worker", 0, true, kModel},
                      LateCase{"no sequence numbers, next use by the caller", 0, false, kModel}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
