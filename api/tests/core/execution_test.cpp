// Execution and completion against a simulated MM: the datagrams on the
// wire, the checks of the answer, status folding and the step form.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "q7700sim/test_names.h"
#include "raw_actions.h"
#include "support/held_answers.h"
#include "support/rack_fixture.h"
#include "support/wait_until.h"
#include "support/wire_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using q7700sim::Incoming;
using q7700sim::Outgoing;

// Runs transactions against a simulated MM with 7723 modules at ports 1 and 2, a 7785 at port 3
// and a 7727 at port 7. A test takes a handle with Q77_SchedOpen, appends actions, executes it,
// then compares the datagrams in sent(), the status array and the destinations with expected
// values. rewriteAnswers() and recordAnswers() both install the simulator's answer hook, so a test
// uses one or the other. Q77_SchedExecute and Q77_SchedExecuteFinish also give the transaction
// back to the pool.
class ExecutionTest : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(1, 7723), q77test::moduleAt(2, 7723), q77test::moduleAt(3, 7785),
                        q77test::moduleAt(7, 7727)}};
    return options;
  }
  void SetUp() override {
    RackTest::SetUp();
    wire_ = std::make_unique<q77test::WireCapture>(rack().simulator());
  }
  void TearDown() override {
    // The recording hook holds a pointer to this fixture, so it is taken out while the fixture is
    // still whole. The capture goes before the base teardown, in the reverse order of SetUp().
    rack().simulator().setAnswerHook({});
    wire_.reset();
    RackTest::TearDown();
  }
  // Every answer of the MM is replaced by the one this returns.
  void rewriteAnswers(std::function<Bytes(Bytes)> rewrite) {
    rack().simulator().setAnswerHook([rewrite](const Incoming& in, std::vector<Outgoing> normal) {
      // Answers from other local ports pass through untouched. A rewrite that returns no bytes
      // still leaves its datagram in the list, which makes an empty answer and not silence.
      if (in.localPort != 10000) return normal;
      for (Outgoing& out : normal) out.bytes = rewrite(out.bytes);
      return normal;
    });
  }
  std::vector<Bytes> sent() const { return wire_->datagrams(); }
  // Keeps the MM's answers as they leave; read them with lastAnswer().
  void recordAnswers() {
    rack().simulator().setAnswerHook([this](const Incoming&, std::vector<Outgoing> normal) {
      std::lock_guard<std::mutex> lock(answerLock_);
      if (!normal.empty()) lastAnswer_ = normal.front().bytes;
      return normal;
    });
  }
  Bytes lastAnswer() {
    std::lock_guard<std::mutex> lock(answerLock_);
    return lastAnswer_;
  }

  std::unique_ptr<q77test::WireCapture> wire_;
  std::mutex answerLock_;
  Bytes lastAnswer_;
};

TEST_F(ExecutionTest, TheProbeOfTheNetworkResetTravelsAsBuilt) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77test::rawNop(h, 255);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
  // A frame is the port, the length of the whole frame including these two header bytes, then the
  // command: here 255, 3 and 0xFF.
  EXPECT_EQ(sent(), (std::vector<Bytes>{{0xFF, 0x03, 0xFF}}));
}

TEST_F(ExecutionTest, ClearingTheMmResetFlagTravelsAsBuilt) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77test::rawClearStatus(h, 255, 0x80);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
  EXPECT_EQ(sent(), (std::vector<Bytes>{{0xFF, 0x04, 0xF2, 0x80}}));
}

TEST_F(ExecutionTest, LinkStatusAndProductIdWithSequenceNumberOne) {
  recordAnswers();
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  ASSERT_EQ(q77test::transactionOf(h).nextSequence, 1);
  std::uint16_t link = 0;
  std::int16_t productId = 0;
  q77test::rawLinkStatus(h, &link);
  q77test::rawProductId(h, 2, &productId);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
  // The sequence number sits in bits 4 to 6 of the first byte of the datagram. Port 255 is 0xFF;
  // with those bits replaced by 1 it becomes 0x9F. The second frame keeps its plain port, 0x02.
  EXPECT_EQ(sent(), (std::vector<Bytes>{{0x9F, 0x03, 0x00, 0x02, 0x03, 0xF5}}));
  const Bytes answer = lastAnswer();
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), (Bytes{0x9F, 0x05}));
  EXPECT_EQ(Bytes(answer.begin() + 5, answer.begin() + 7), (Bytes{0x02, 0x05}));
  EXPECT_EQ(link, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 7));
  EXPECT_EQ(productId, 7723);
}

TEST_F(ExecutionTest, SequenceNumbersRunOneToSixAndWrap) {
  std::vector<int> numbers;
  // Each execution returns its transaction, and the pool hands out the last one returned first, so
  // all seven rounds use the same one. The counter lives in the transaction and survives its
  // return; after 6 it goes back to 1, so 0 and 7 do not appear.
  for (int i = 0; i < 7; ++i) {
    Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
    q77test::rawNop(h, 2);
    ASSERT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
  }
  for (const Bytes& datagram : sent()) {
    EXPECT_EQ(datagram.at(0) & 0x8F, 0x02);
    numbers.push_back((datagram.at(0) >> 4) & 7);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6, 1}));
}

TEST_F(ExecutionTest, AnIomResetAloneExpectsAnEmptyAnswer) {
  // The MM answers every command datagram, with an empty one when no frame expects an answer.
  rack().simulator().setAnswerHook([](const Incoming&, std::vector<Outgoing> normal) {
    return normal.empty() ? std::vector<Outgoing>{Outgoing{}} : normal;
  });
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77test::rawIomReset(h, 5);
  // An empty datagram is a complete answer for this command. Where a frame is expected, the same
  // empty datagram gives 0x401, as the last ResponseChecks case shows.
  EXPECT_EQ(Q77_SchedExecute(h, 300, nullptr), 0u);
  EXPECT_EQ(sent(), (std::vector<Bytes>{{0x05, 0x03, 0xF1}}));
}

TEST_F(ExecutionTest, TwoMasksForOnePortTravelAndComeBackAsTwoFrames) {
  recordAnswers();
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77::Transaction& t = q77test::transactionOf(h);
  std::int16_t first = 0;
  std::int16_t second = 0;
  q77::selectGenericPort(t, 3);
  q77::appendCommand(t, 0xF5, nullptr, 0, q77::FORMAT_WORD, 0xDF, &first);
  q77::appendCommand(t, 0xF5, nullptr, 0, q77::FORMAT_WORD, 0xDC, &second);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
  // One port selection followed by two commands with different masks produces two complete frames,
  // each with its own header. The answer then holds two five-byte frames, so the second begins at
  // index 5.
  EXPECT_EQ(sent(), (std::vector<Bytes>{{0x03, 0x03, 0xF5, 0x03, 0x03, 0xF5}}));
  const Bytes answer = lastAnswer();
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ(answer[0], 0x03);
  EXPECT_EQ(answer[5], 0x03);
  EXPECT_EQ(first, 7785);
  EXPECT_EQ(second, 7785);
}

TEST_F(ExecutionTest, NoActionsMeansNoDatagram) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  std::uint8_t status[16];
  std::fill(std::begin(status), std::end(status), 0xEE);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, status), 0u);
  for (std::uint8_t s : status) EXPECT_EQ(s, 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ExecutionTest, ACachedValueIsDeliveredWithoutADatagram) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  q77::Transaction& t = q77test::transactionOf(h);
  std::uint8_t cached[2] = {0x12, 0x34};
  std::uint8_t out[2] = {0, 0};
  // No module sits at port 4, so the bytes can only come from the cached source. The handler runs
  // when the transaction is evaluated, which happens even though nothing is sent.
  q77::selectGenericPort(t, 4);
  q77::registerHandler(t, cached, out, 2, &q77::copyHandler, nullptr);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0x34);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ExecutionTest, AnExecutionWithAFrameTakesASequenceNumberEvenWhenNothingIsSent) {
  struct Case {
    const char* name;
    bool selectPort;  // a port selected (an empty frame opened) but nothing appended
    int nextNumber;   // the number the slot's next execution carries
  };
  const Case cases[] = {{"no frame", false, 1}, {"empty frame", true, 2}};
  std::vector<Q77_HTRANSACT> used;
  // Round one uses a transaction A without a frame; its next execution carries number 1, so the
  // first byte is 0x12. Round two first takes A out of the pool and so receives a fresh B. Its
  // empty frame uses up number 1 without a datagram, and the next execution sends 0x22.
  for (const Case& c : cases) {
    // Every case runs on a slot that has not been executed yet: the slots of
    // the earlier cases, back on top of the pool, are held meanwhile.
    std::vector<Q77_HTRANSACT> held;
    for (std::size_t k = 0; k < used.size(); ++k) held.push_back(Q77_SchedOpen(0, 1));
    Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
    ASSERT_NE(h, nullptr) << c.name;
    ASSERT_EQ(q77test::transactionOf(h).nextSequence, 1) << c.name;
    if (c.selectPort) q77::selectGenericPort(q77test::transactionOf(h), 4);
    EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u) << c.name;
    EXPECT_TRUE(sent().empty()) << c.name;
    // The pool hands the same transaction out again.
    Q77_HTRANSACT again = Q77_SchedOpen(0, 1);
    ASSERT_EQ(again, h) << c.name;
    q77test::rawNop(again, 2);
    EXPECT_EQ(Q77_SchedExecute(again, 1000, nullptr), 0u) << c.name;
    ASSERT_EQ(sent().size(), 1u) << c.name;
    EXPECT_EQ(sent()[0].at(0), 0x02 | c.nextNumber << 4) << c.name;
    // These have no frames, so executing them returns them to the pool without sending anything or
    // using a number.
    for (Q77_HTRANSACT other : held) Q77_SchedExecute(other, 1000, nullptr);
    used.push_back(h);
    wire_->clear();
  }
}

TEST_F(ExecutionTest, AFailedBatchIsNeverSent) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77test::rawNop(h, 2);
  // The error stays in the transaction: the execution reports it and the valid frame for port 2 is
  // held back as well. The transaction still returns to the pool, as the count of 20 shows.
  ASSERT_EQ(q77test::rawNop(h, 16), Q77_ERR_BAD_PORT);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), Q77_ERR_BAD_PORT);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(q77test::sessionAt(0).freeCount, 20);
}

// ---- Checks of the answer against the frames

struct ResponseCase {
  friend void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<Bytes(Bytes)> rewrite;
  // 0x400 plus the port of the first frame that does not match. It is the port asked for, not the
  // one found in the answer: a first frame that claims port 4 still gives 0x401.
  std::uint32_t expected;
};

class ResponseChecks : public ExecutionTest, public ::testing::WithParamInterface<ResponseCase> {};

// The answer to [port 1: product ID][port 2: product ID] is
// 01 05 ss hh ll 02 05 ss hh ll.
TEST_P(ResponseChecks, RejectTheAnswerAndWriteNothing) {
  const ResponseCase& c = GetParam();
  rewriteAnswers(c.rewrite);
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  // -1 marks a value that was not written. In the 0x402 cases the first frame is correct, yet its
  // value must not be stored either: the whole answer is checked before a handler runs.
  std::int16_t first = -1;
  std::int16_t second = -1;
  q77test::rawProductId(h, 1, &first);
  q77test::rawProductId(h, 2, &second);
  std::uint8_t status[16];
  EXPECT_EQ(Q77_SchedExecute(h, 1000, status), c.expected) << c.name;
  EXPECT_EQ(first, -1) << c.name;
  EXPECT_EQ(second, -1) << c.name;
}

// The rewrites work on the ten-byte answer: index 0 is the first port, index 6 the second length.
// A surplus byte counts against the last frame. An answer cut to five or seven bytes satisfies the
// first frame and fails at the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseChecks,
    ::testing::Values(
        ResponseCase{"second frame missing", [](Bytes b) { return Bytes(b.begin(), b.begin() + 5); }, 0x402},
        ResponseCase{"wrong port in the first frame",
                     [](Bytes b) {
                       b[0] = 0x04;
                       return b;
                     },
                     0x401},
        ResponseCase{"wrong length in the second frame",
                     [](Bytes b) {
                       b[6] = 0x04;
                       return b;
                     },
                     0x402},
        ResponseCase{"one byte too many",
                     [](Bytes b) {
                       b.push_back(0);
                       return b;
                     },
                     0x402},
        ResponseCase{"one byte short", [](Bytes b) { return Bytes(b.begin(), b.end() - 1); }, 0x402},
        ResponseCase{"second header cut short", [](Bytes b) { return Bytes(b.begin(), b.begin() + 7); }, 0x402},
        ResponseCase{"nothing at all", [](Bytes) { return Bytes{}; }, 0x401}),
    q7700sim::testing::CaseName());

TEST_F(ExecutionTest, StatusBytesBeforeAFailingFrameStayFolded) {
  rewriteAnswers([](Bytes b) {
    b[2] = 0x04;   // port 1 reports a model flag
    b[6] = 0x09;  // port 2's frame has the wrong length
    return b;
  });
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  std::int16_t id = 0;
  q77test::rawProductId(h, 1, &id);
  q77test::rawProductId(h, 2, &id);
  std::uint8_t status[16];
  // The mismatch at port 2 decides the result although port 1 carries a flag. Frames are taken in
  // order, and a status byte is stored once its frame has passed, so status[1] is filled and
  // status[2] stays 0.
  EXPECT_EQ(Q77_SchedExecute(h, 1000, status), 0x402u);
  EXPECT_EQ(status[1], 0x04);
  EXPECT_EQ(status[2], 0x00);
}

// ---- Folding of the status bytes

TEST_F(ExecutionTest, SeveralFlaggedPortsReportTheLowestAndEveryHandlerRuns) {
  rack().mm().setStatusFlags(2, 0x40);
  rack().mm().setStatusFlags(7, 0x80);
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  std::int16_t at2 = 0;
  std::int16_t at7 = 0;
  q77test::rawProductId(h, 7, &at7);
  q77test::rawProductId(h, 2, &at2);
  std::uint8_t status[16];
  // 0x800 plus the lowest flagged port. Port 7 is asked first, yet port 2 is reported, so the
  // order of the frames does not matter. Unlike a mismatched frame, a flag does not stop the
  // values from being delivered.
  EXPECT_EQ(Q77_SchedExecute(h, 1000, status), 0x802u);
  EXPECT_EQ(status[2], 0x40);
  EXPECT_EQ(status[7], 0x80);
  for (int p : {0, 1, 3, 4, 5, 6, 8}) EXPECT_EQ(status[p], 0) << p;
  EXPECT_EQ(at2, 7723);
  EXPECT_EQ(at7, 7727);
}

TEST_F(ExecutionTest, TheMmResetFlagOutranksTheModules) {
  rack().mm().setStatusFlags(255, 0x80);
  rack().mm().setStatusFlags(1, 0x40);
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  q77test::rawNop(h, 1);
  q77test::rawNop(h, 255);
  std::uint8_t status[16];
  // Port 1 comes first and is flagged too, but the MM's own flag decides the result. The module's
  // flag remains readable in the status array.
  EXPECT_EQ(Q77_SchedExecute(h, 1000, status), Q77_ERR_MM_RESET);
  EXPECT_EQ(status[1], 0x40);
}

TEST_F(ExecutionTest, BitFiveAndMaskedBitsNeverCount) {
  rewriteAnswers([](Bytes b) {
    b[2] = 0x23;  // bit 5 and bits 0..1
    return b;
  });
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77::Transaction& t = q77test::transactionOf(h);
  q77::selectGenericPort(t, 3);
  // The mask 0xDC selects the status bits that count for this command. 0x23 & 0xDC is 0, so
  // nothing is reported; with 0xDF, bits 0 and 1 would remain as 0x03. Bit 5 is in neither mask.
  q77::appendCommand(t, 0xFF, nullptr, 0, q77::FORMAT_EMPTY, 0xDC, nullptr);
  std::uint8_t status[16];
  EXPECT_EQ(Q77_SchedExecute(h, 1000, status), 0u);
  EXPECT_EQ(status[3], 0);
}

TEST_F(ExecutionTest, StickyStatusFlagsEveryTransactionOfThePort) {
  q77test::sessionAt(0).slots[3].stickyStatus = 0x10;
  for (int i = 0; i < 2; ++i) {
    Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
    q77test::rawNop(h, 3);
    std::uint8_t status[16];
    // 0xC00 plus the port. The test sets no flag in the simulated module; the value comes from the
    // slot alone. The second round shows that an execution reports it without clearing it.
    EXPECT_EQ(Q77_SchedExecute(h, 1000, status), 0xC03u);
    EXPECT_EQ(status[3], 0x10);
  }
  // Another port and the MM are not touched by it.
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  q77test::rawNop(h, 2);
  q77test::rawNop(h, 255);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
  q77test::sessionAt(0).slots[3].stickyStatus = 0;
  h = Q77_SchedOpen(0, 1);
  q77test::rawNop(h, 3);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
}

// ---- The step form

constexpr std::int32_t kBeyondTheHoldMs = 20'000;

TEST_F(ExecutionTest, IsRespondedIsPendingThenFinalAndEvaluatesOnce) {
  q77test::HeldAnswers held(rack().simulator());
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  int runs = 0;
  q77::Transaction& t = q77test::transactionOf(h);
  q77test::rawNop(h, 2);
  // The handler reaches the counter through its destination pointer and moves no data, so runs
  // counts how often the transaction is evaluated.
  q77::registerHandler(t, nullptr, &runs, 0, [](q77::ActionRecord* a) { ++*static_cast<int*>(a->destination); },
                       nullptr);
  // A time-out far beyond the hold: only the held answer can end the exchange.
  ASSERT_EQ(Q77_SchedExecuteStart(h, kBeyondTheHoldMs), 0u);
  // The MM has the datagram and keeps its answer: the exchange cannot have ended.
  ASSERT_TRUE(held.awaitArrivals(1));
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), Q77_ERR_PENDING);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), Q77_ERR_PENDING);
  EXPECT_EQ(runs, 0);
  held.release();
  std::uint32_t result = Q77_ERR_PENDING;
  EXPECT_TRUE(q77test::waitUntil([&] { return (result = Q77_SchedExecuteIsResponded(h)) != Q77_ERR_PENDING; }));
  EXPECT_EQ(result, 0u);
  // Later calls repeat the stored result. If one of them evaluated the answer again, runs would be
  // 2 or more.
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), 0u);
  EXPECT_EQ(Q77_SchedExecuteWait(h), 0u);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), 0u);
}

TEST_F(ExecutionTest, WaitOnANeverQueuedTransactionReturnsAtOnce) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77test::rawNop(h, 16);
  // A failed transaction is not queued. Its error is kept, so the wait has no exchange to wait for
  // and the later steps return the same code.
  EXPECT_EQ(Q77_SchedExecuteStart(h, 1000), Q77_ERR_BAD_PORT);
  EXPECT_EQ(Q77_SchedExecuteWait(h), Q77_ERR_BAD_PORT);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(h), Q77_ERR_BAD_PORT);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_BAD_PORT);

  Q77_HTRANSACT notStarted = Q77_SchedOpen(0, 0);
  q77test::rawNop(notStarted, 2);
  EXPECT_EQ(Q77_SchedExecuteWait(notStarted), 0u);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(notStarted), 0u);
  EXPECT_EQ(Q77_SchedExecuteFinish(notStarted, nullptr), 0u);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ExecutionTest, FinishOnATransactionStillOnTheWireWaitsForIt) {
  q77test::HeldAnswers held(rack().simulator());
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  std::int16_t id = 0;
  q77test::rawProductId(h, 2, &id);
  ASSERT_EQ(Q77_SchedExecuteStart(h, kBeyondTheHoldMs), 0u);
  ASSERT_TRUE(held.awaitArrivals(1));
  // Finish on another thread; while the answer is held it must not return.
  std::atomic<bool> finishing{false};
  std::atomic<bool> finished{false};
  std::uint32_t result = Q77_ERR_PENDING;
  std::uint8_t status[16];
  std::thread finisher([&] {
    finishing = true;
    result = Q77_SchedExecuteFinish(h, status);
    finished = true;
  });
  ASSERT_TRUE(q77test::waitUntil([&] { return finishing.load(); }));
  EXPECT_FALSE(finished.load());
  held.release();
  finisher.join();
  // The join orders the finisher's writes before these reads, which is why result needs no atomic.
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(id, 7723);  // evaluated before it went back
  const q77::MmSession& session = q77test::sessionAt(0);
  EXPECT_EQ(session.freeCount, 20);
  // The next use of the same transaction is not disturbed by the last one.
  Q77_HTRANSACT again = Q77_SchedOpen(0, 1);
  EXPECT_EQ(again, h);
  q77test::rawProductId(again, 1, &id);
  EXPECT_EQ(Q77_SchedExecute(again, 1000, nullptr), 0u);
}

TEST_F(ExecutionTest, SeveralTransactionsOverlapInStepForm) {
  std::vector<Q77_HTRANSACT> handles;
  std::vector<std::int16_t> ids(6, 0);
  for (int i = 0; i < 6; ++i) {
    handles.push_back(Q77_SchedOpen(0, 1));
    q77test::rawProductId(handles.back(), i % 2 ? 1 : 3, &ids[static_cast<std::size_t>(i)]);
    ASSERT_EQ(Q77_SchedExecuteStart(handles.back(), 1000), 0u);
  }
  // Waiting does not return a transaction, so all six remain taken until the second loop. Odd
  // entries ask port 1 and even ones port 3, so answers swapped between neighbours would show up
  // in ids.
  for (Q77_HTRANSACT h : handles) EXPECT_EQ(Q77_SchedExecuteWait(h), 0u);
  for (Q77_HTRANSACT h : handles) EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), 0u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], i % 2 ? 7723 : 7785);
}

}  // namespace
