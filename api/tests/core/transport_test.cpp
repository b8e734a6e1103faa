// The transport against a simulated MM: resends, sequence numbers, foreign
// and empty datagrams, and the limit of four transactions on the wire.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "q7700sim/test_addresses.h"
#include "one_iom_rack.h"
#include "q7700sim/test_names.h"
#include "raw_actions.h"
#include "support/rack_fixture.h"
#include "support/wait_until.h"
#include "support/wire_capture.h"

namespace {

using namespace std::chrono_literals;
using q7700sim::Incoming;
using q7700sim::Outgoing;

using q77test::kIomPort;
using q77test::kModel;

// The product-ID answer with another value in place of the model number.
std::vector<Outgoing> withProductId(std::vector<Outgoing> normal, std::uint16_t value) {
  for (Outgoing& out : normal) {
    out.bytes.at(3) = static_cast<std::uint8_t>(value >> 8);
    out.bytes.at(4) = static_cast<std::uint8_t>(value);
  }
  return normal;
}

class TransportTest : public q77test::OneIomRackTest {
 protected:
  // Replaces the MM's answers: hook(index of the datagram, its normal answers).
  void answerWith(std::function<std::vector<Outgoing>(int, std::vector<Outgoing>)> hook) {
    rack().simulator().setAnswerHook(
        [hook, count = std::make_shared<std::atomic<int>>(0)](const Incoming& in, std::vector<Outgoing> normal) {
          if (in.localPort != 10000) return normal;
          return hook((*count)++, std::move(normal));
        });
  }
  // One product-ID read of the IOM; its value lands in productId.
  std::uint32_t readProductId(std::int32_t retries, std::int32_t timeoutMs) {
    Q77_HTRANSACT h = Q77_SchedOpen(0, retries);
    if (h == nullptr) return Q77_ERR_BAD_TRANSACTION;
    productId = 0;
    q77test::rawProductId(h, kIomPort, &productId);
    return Q77_SchedExecute(h, timeoutMs, nullptr);
  }
  std::int16_t productId = 0;
};

class RetryArithmetic : public TransportTest, public ::testing::WithParamInterface<int> {};

TEST_P(RetryArithmetic, ASilentMmGetsRPlusOneSendsAndATimeout) {
  const int retries = GetParam();
  q77test::WireCapture wire(rack().simulator());
  rack().mm().setOffline(true);
  EXPECT_EQ(readProductId(retries, 40), Q77_ERR_TIMEOUT);
  EXPECT_EQ(wire.count(), static_cast<std::size_t>(retries + 1));
  EXPECT_EQ(session().statSent, static_cast<std::uint32_t>(retries + 1));
  EXPECT_EQ(session().statRetries, static_cast<std::uint32_t>(retries));
  EXPECT_EQ(session().statReceived, 0u);
}

INSTANTIATE_TEST_SUITE_P(Retries, RetryArithmetic, ::testing::Values(0, 1, 3),
                         [](const auto& info) { return "retries_" + std::to_string(info.param); });

TEST_F(TransportTest, ANegativeRetryCountNeverResends) {
  q77test::WireCapture wire(rack().simulator());
  rack().mm().setOffline(true);
  EXPECT_EQ(readProductId(-3, 40), Q77_ERR_TIMEOUT);
  EXPECT_EQ(wire.count(), 1u);
  EXPECT_EQ(session().statRetries, 0u);
}

TEST_F(TransportTest, ANegativeTimeOutOnlyPolls) {
  rack().mm().setOffline(true);
  // It must come back (a negative wait must not mean "forever").
  EXPECT_EQ(readProductId(1, -1), Q77_ERR_TIMEOUT);
  EXPECT_EQ(session().statSent, 2u);
}

TEST_F(TransportTest, AnAnsweringMmNeedsOneSendAndOneReceive) {
  EXPECT_EQ(readProductId(2, 1000), 0u);
  EXPECT_EQ(productId, kModel);
  EXPECT_EQ(session().statSent, 1u);
  EXPECT_EQ(session().statReceived, 1u);
  EXPECT_EQ(session().statRetries, 0u);
}

TEST_F(TransportTest, AnAnswerToTheSecondTryCountsOneRetry) {
  answerWith([](int index, std::vector<Outgoing> normal) {
    return index == 0 ? std::vector<Outgoing>{} : normal;
  });
  EXPECT_EQ(readProductId(1, 60), 0u);
  EXPECT_EQ(productId, kModel);
  EXPECT_EQ(session().statSent, 2u);
  EXPECT_EQ(session().statRetries, 1u);
}

// The same rack on the network in the test process: an answer comes exactly
// as late as the hook says, on the network's clock.
class LateAnswerTest : public q77test::OnFakeNetwork<TransportTest> {};

TEST_F(LateAnswerTest, EachTryOfASilentExchangeWaitsExactlyItsTimeOut) {
  rack().mm().setOffline(true);
  EXPECT_EQ(readProductId(2, 100), Q77_ERR_TIMEOUT);
  EXPECT_EQ(rack().network().elapsedMs(), 300);
  // An answer 99 ms after its send comes within a time-out of 100 ms.
  rack().mm().setOffline(false);
  answerWith([](int, std::vector<Outgoing> normal) {
    for (Outgoing& out : normal) out.delay = 98ms;  // with the network's 1 ms: at 99 of 100
    return normal;
  });
  EXPECT_EQ(readProductId(0, 100), 0u);
  EXPECT_EQ(rack().network().elapsedMs(), 300 + 99);
}

TEST_F(LateAnswerTest, ALateAnswerIsDroppedByTheNextUseWithSequenceNumbers) {
  // The first try's answer arrives after the resend has been answered.
  answerWith([](int index, std::vector<Outgoing> normal) {
    if (index == 0) {
      for (Outgoing& out : normal) out.delay = 300ms;
    }
    if (index == 2) return withProductId(std::move(normal), 0x1234);
    return normal;
  });
  ASSERT_EQ(readProductId(1, 100), 0u);
  EXPECT_EQ(productId, kModel);
  rack().network().advance(500ms);  // the late answer now waits in the socket
  ASSERT_EQ(readProductId(1, 1000), 0u);
  EXPECT_EQ(productId, 0x1234);
}

TEST_F(LateAnswerTest, ALateAnswerIsTakenByTheNextUseWithoutSequenceNumbers) {
  answerWith([](int index, std::vector<Outgoing> normal) {
    if (index == 0) {
      for (Outgoing& out : normal) out.delay = 300ms;
    }
    if (index == 1) return withProductId(std::move(normal), 0x1234);
    return normal;
  });
  EXPECT_EQ(readProductId(0, 100), Q77_ERR_TIMEOUT);
  rack().network().advance(500ms);
  ASSERT_EQ(readProductId(0, 1000), 0u);
  EXPECT_EQ(productId, kModel);  // the first use's answer, not its own
}

// Datagrams that are not the answer arrive first, on the network in the test
// process; the answer follows 20 ms later. The exchange skips them, waits on
// for the answer and takes it: one send, every datagram counted, done exactly
// when the answer came.
struct StrayCase {
  friend void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::int32_t retries;  // 1: with sequence numbers
  // What arrives before the answer, made from the MM's normal answers.
  std::vector<Outgoing> (*stray)(const std::vector<Outgoing>& normal);
};

class StrayAnswers : public q77test::OnFakeNetwork<TransportTest>, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayAnswers, AreSkippedUntilTheAnswerComes) {
  const StrayCase& c = GetParam();
  answerWith([&c](int, std::vector<Outgoing> normal) {
    std::vector<Outgoing> out = c.stray(normal);
    out.push_back(normal.at(0));
    out.back().delay = 20ms;
    return out;
  });
  EXPECT_EQ(readProductId(c.retries, 1000), 0u);
  EXPECT_EQ(productId, kModel);
  EXPECT_EQ(rack().network().elapsedMs(), 1 + 20);
  EXPECT_EQ(session().statSent, 1u);
  EXPECT_EQ(session().statReceived, 2u);
  EXPECT_EQ(session().statRetries, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrayAnswers,
    ::testing::Values(StrayCase{"another sequence number", 1,
                                [](const std::vector<Outgoing>& normal) {
                                  std::vector<Outgoing> wrong = withProductId(normal, 0x1111);
                                  wrong.at(0).bytes[0] ^= 0x30;  // another number in bits 4..6
                                  return wrong;
                                }},
                      StrayCase{"another address", 0,
                                [](const std::vector<Outgoing>& normal) {
                                  std::vector<Outgoing> foreign = withProductId(normal, 0x1111);
                                  foreign.at(0).fromAddress = q7700sim::testing::loopbackAddress(9);
                                  return foreign;
                                }},
                      StrayCase{"an empty datagram with sequence numbers", 1,
                                [](const std::vector<Outgoing>&) { return std::vector<Outgoing>{Outgoing{}}; }}),
    q7700sim::testing::CaseName());

TEST_F(TransportTest, OnlyForeignAnswersEndInATimeout) {
  const std::string elsewhere = q7700sim::testing::loopbackAddress(9);
  answerWith([elsewhere](int, std::vector<Outgoing> normal) {
    for (Outgoing& out : normal) out.fromAddress = elsewhere;
    return normal;
  });
  EXPECT_EQ(readProductId(0, 80), Q77_ERR_TIMEOUT);
  EXPECT_EQ(productId, 0);
}

struct EmptyAnswerCase {
  friend void PrintTo(const EmptyAnswerCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  bool resetOnly;  // an IOM reset alone expects an empty answer
  std::int32_t retries;
  std::uint32_t expected;
  std::size_t sends;
};

class EmptyAnswers : public TransportTest, public ::testing::WithParamInterface<EmptyAnswerCase> {};

TEST_P(EmptyAnswers, CountOnlyWithoutSequenceNumbers) {
  const EmptyAnswerCase& c = GetParam();
  q77test::WireCapture wire(rack().simulator());
  answerWith([](int, std::vector<Outgoing>) { return std::vector<Outgoing>{Outgoing{}}; });
  Q77_HTRANSACT h = Q77_SchedOpen(0, c.retries);
  ASSERT_NE(h, nullptr);
  std::int16_t id = 0;
  if (c.resetOnly) {
    q77test::rawIomReset(h, 5);
  } else {
    q77test::rawProductId(h, kIomPort, &id);
  }
  EXPECT_EQ(Q77_SchedExecute(h, 60, nullptr), c.expected) << c.name;
  EXPECT_EQ(wire.count(), c.sends) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyAnswers,
    ::testing::Values(EmptyAnswerCase{"reset with sequence numbers", true, 2, Q77_ERR_TIMEOUT, 3},
                      EmptyAnswerCase{"reset without sequence numbers", true, 0, 0, 1},
                      EmptyAnswerCase{"read without sequence numbers", false, 0, 0x400 + kIomPort, 1}),
    q7700sim::testing::CaseName());

TEST_F(TransportTest, FiveAtOnceGoFourOnTheWire) {
  // The MM frames stay unanswered until they time out; the IOM frame is answered at once.
  answerWith([](int, std::vector<Outgoing> normal) {
    return normal.at(0).bytes.at(0) == 0xFF ? std::vector<Outgoing>{} : normal;
  });
  q77test::WireCapture wire(rack().simulator());
  std::vector<Q77_HTRANSACT> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(q77test::startedNop(255, 400));
    ASSERT_NE(silent.back(), nullptr);
  }
  // The four are on the wire before the fifth is started.
  ASSERT_TRUE(q77test::waitUntil([&] { return wire.count() >= 4; }));
  Q77_HTRANSACT fifth = q77test::startedNop(kIomPort, 1000);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(Q77_SchedExecuteWait(fifth), 0u);
  // The fifth could only go out once one of the four had finished.
  int finished = 0;
  for (Q77_HTRANSACT h : silent) finished += Q77_SchedExecuteIsResponded(h) == Q77_ERR_TIMEOUT ? 1 : 0;
  EXPECT_GE(finished, 1);
  const auto datagrams = wire.datagrams();
  ASSERT_EQ(datagrams.size(), 5u);
  EXPECT_EQ(datagrams[4].at(0), kIomPort);
  for (Q77_HTRANSACT h : silent) EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_TIMEOUT);
  EXPECT_EQ(Q77_SchedExecuteFinish(fifth, nullptr), 0u);
}

TEST_F(TransportTest, ManyThreadsShareOneMm) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
        if (h == nullptr) {
          std::this_thread::yield();
          continue;
        }
        std::int16_t id = 0;
        q77test::rawProductId(h, kIomPort, &id);
        if (Q77_SchedExecute(h, 1000, nullptr) != 0 || id != kModel) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(session().freeCount, 20);
}

}  // namespace
