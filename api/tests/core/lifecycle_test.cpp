// Driver and session lifetime, and the transaction pool, against a simulated MM.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/descriptors.h"
#include "modules/model_table.h"
#include "core/platform/atomics.h"
#include "q7700sim/test_addresses.h"
#include "raw_actions.h"
#include "support/rack_fixture.h"
#include "support/wait_until.h"
#include "support/wire_capture.h"

namespace {

using q77test::RackTest;

// Lowers this process's limit on open descriptors for one scope.
class DescriptorLimit {
 public:
  // Only the soft limit is lowered; the hard limit stays, so the destructor can raise the soft one
  // again without privileges. Descriptors already open are unaffected; opening a further one past
  // the limit fails.
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  // Descriptors open now, plus room for a few more.
  static rlim_t openNowPlus(int extra) {
    // The directory iteration holds a descriptor of its own, which is listed too, so the count is
    // one higher than without it.
    rlim_t open = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    return open + static_cast<rlim_t>(extra);
  }

 private:
  rlimit saved_{};
};

// One no-operation transaction to the MM: 0 when the session works.
std::uint32_t probe(std::uint32_t hbd) {
  Q77_HTRANSACT h = Q77_SchedOpen(hbd, 1);
  // A failed take becomes an error code, so callers can compare with 0 alone. The execution
  // returns the transaction, so a probe leaves the pool as it found it.
  if (h == nullptr) return Q77_ERR_BAD_TRANSACTION;
  q77test::rawNop(h, 255);
  return Q77_SchedExecute(h, 1000, nullptr);
}

class DriverOpenResults : public ::testing::Test {
 protected:
  // The driver state is shared by the whole process: a driver left open would make the next test's
  // open return Q77_ERR_OPEN_ALREADY.
  void TearDown() override { Q77_DriverClose(); }
};

TEST_F(DriverOpenResults, OpeningTwiceGivesFourAndChangesNothing) {
  ASSERT_EQ(Q77_DriverOpen(3), 0);
  EXPECT_EQ(Q77_DriverOpen(5), Q77_ERR_OPEN_ALREADY);
  EXPECT_EQ(Q77_DLLOpen(5), Q77_ERR_OPEN_ALREADY);
  // Still 3 and not 5: the refused opens did not touch the open driver.
  EXPECT_EQ(q77::driverGlobals().mmCount, 3u);
}

TEST_F(DriverOpenResults, ANegativeCountCannotBeAllocated) {
  EXPECT_EQ(Q77_DriverOpen(-1), Q77_ERR_OPEN_NO_MEMORY);
  EXPECT_EQ(q77::driverGlobals().sessions, nullptr);
  EXPECT_EQ(Q77_DriverOpen(1), 0);
}

// 3277 is the first count over the limit, since 20 x 3276 = 65520. The product for INT32_MAX is
// 42949672940, more than 32 bits can hold, so a check on a product cut to 32 bits could not be
// relied on.
TEST_F(DriverOpenResults, MoreThan65535SocketsAreRefused) {
  EXPECT_EQ(Q77_DriverOpen(3277), Q77_ERR_OPEN_SOCKETS);  // 20 x 3277 = 65540
  // Refused before the table is allocated: the 13 TB would fail with 1 instead.
  EXPECT_EQ(Q77_DriverOpen(INT32_MAX), Q77_ERR_OPEN_SOCKETS);
  EXPECT_EQ(q77::driverGlobals().sessions, nullptr);
  EXPECT_EQ(q77::driverGlobals().driverOpen, 0u);
}

TEST_F(DriverOpenResults, FewerSocketsThanTwentyPerMmAreRefused) {
  {
    // The limit ends with this scope, so the same open succeeds below. The refusal leaves no
    // session table behind.
    DescriptorLimit limit(100);
    EXPECT_EQ(Q77_DriverOpen(6), Q77_ERR_OPEN_SOCKETS);  // 120 sockets needed
    EXPECT_EQ(q77::driverGlobals().sessions, nullptr);
  }
  EXPECT_EQ(Q77_DriverOpen(6), 0);
}

TEST_F(DriverOpenResults, ZeroMmsOpenADriverWithoutSessions) {
  // A count of 0 is valid: the driver opens, but no hbd is below the count, so boards and
  // transactions are refused.
  EXPECT_EQ(Q77_DLLOpen(0), 0);
  EXPECT_EQ(Q77_BoardOpen(0, nullptr, "127.0.0.1"), Q77_ERR_BOARD_HBD);
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  Q77_DLLClose();
  EXPECT_EQ(q77::driverGlobals().driverOpen, 0u);
}

TEST_F(DriverOpenResults, ClosingAClosedDriverIsHarmless) {
  Q77_DriverClose();
  Q77_DriverClose();
  Q77_BoardClose(0);
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  EXPECT_EQ(Q77_DriverOpen(1), 0);
}

class BoardOpenResults : public RackTest {
 protected:
  // Two MMs whose sessions are still closed, so each test makes the first Q77_BoardOpen itself and
  // can look at its result.
  q77test::RackOptions rackOptions() const override { return q77test::withClosedBoards(2); }
};

TEST_F(BoardOpenResults, AnHbdAtTheMmCountGivesOne) {
  EXPECT_EQ(Q77_BoardOpen(2, nullptr, rack().address(0).c_str()), Q77_ERR_BOARD_HBD);
}

TEST_F(BoardOpenResults, OpeningAnOpenSessionGives64AndLeavesItWorking) {
  ASSERT_EQ(Q77_BoardOpen(0, nullptr, rack().address(0).c_str()), 0u);
  EXPECT_EQ(Q77_BoardOpen(0, nullptr, rack().address(1).c_str()), Q77_ERR_BOARD_ALREADY);
  EXPECT_EQ(probe(0), 0u);
}

TEST_F(BoardOpenResults, AnAddressOfNoLocalInterfaceFailsToBindAndTheSessionCanBeOpenedAgain) {
  // 192.0.2.1 (documentation range) belongs to no interface here; nothing is sent.
  EXPECT_EQ(Q77_BoardOpen(0, "192.0.2.1", rack().address(0).c_str()), Q77_ERR_BOARD_BIND);
  // A failed open has to put the session back to closed, since the retry below would otherwise
  // find it in use.
  EXPECT_EQ(q77::sessionState(q77test::sessionAt(0)), q77::MM_CLOSED);
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  ASSERT_EQ(Q77_BoardOpen(0, "127.0.0.1", rack().address(0).c_str()), 0u);
  EXPECT_EQ(probe(0), 0u);
}

TEST_F(BoardOpenResults, ASocketThatCannotBeCreatedGivesTwoAndReleasesEverything) {
  {
    // A session needs 20 sockets and there is room for only a few more descriptors, so creation
    // fails part of the way through.
    DescriptorLimit limit(DescriptorLimit::openNowPlus(5));
    EXPECT_EQ(Q77_BoardOpen(0, nullptr, rack().address(0).c_str()), Q77_ERR_BOARD_SOCKET);
    EXPECT_EQ(q77::sessionState(q77test::sessionAt(0)), q77::MM_CLOSED);
  }
  // The sockets made before the failure were closed again: the session opens in full.
  ASSERT_EQ(Q77_BoardOpen(0, nullptr, rack().address(0).c_str()), 0u);
  EXPECT_EQ(probe(0), 0u);
}

TEST_F(BoardOpenResults, TextThatIsNoAddressCannotBeBound) {
  EXPECT_EQ(Q77_BoardOpen(0, "not an address", rack().address(0).c_str()), Q77_ERR_BOARD_BIND);
  EXPECT_EQ(Q77_BoardOpen(0, "0", rack().address(0).c_str()), 0u);  // "0" means any interface
}

TEST_F(BoardOpenResults, AnMmAddressThatIsNotFourDottedNumbersGives128AndOpensNothing) {
  // Shortened, octal-looking and padded forms read elsewhere than they say
  // with the classic parser ("010.0.0.1" is 8.0.0.1), so they are refused too.
  const char* const notAddresses[] = {nullptr,     "",          "256.1.1.1",  "1.2.3",        "1.2.3.4.5",
                                      "127.1",     "2130706434", "010.0.0.1", " 127.0.0.2",   "127.0.0.2 ",
                                      "0x7f.0.0.2", "127.0.0.-2", "a.b.c.d",   "127.0.0.2/32"};
  // Each refusal must leave the session closed, so that the loop can go on to the next text and
  // the valid address still opens afterwards. 2130706434 is an address written as one 32-bit
  // number.
  for (const char* text : notAddresses) {
    SCOPED_TRACE(text == nullptr ? "null" : text);
    EXPECT_EQ(Q77_BoardOpen(0, nullptr, text), Q77_ERR_BOARD_ADDRESS);
    EXPECT_EQ(q77::sessionState(q77test::sessionAt(0)), q77::MM_CLOSED);
    EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  }
  ASSERT_EQ(Q77_BoardOpen(0, nullptr, rack().address(0).c_str()), 0u);
  EXPECT_EQ(probe(0), 0u);
}

TEST_F(BoardOpenResults, AReopenedSessionStartsEmpty) {
  ASSERT_EQ(Q77_BoardOpen(1, nullptr, rack().address(1).c_str()), 0u);
  q77::MmSession& session = q77test::sessionAt(1);
  // A descriptor set by hand gives the slot something to lose; the reopened session must show the
  // no-model one instead. The counters are already zero after the close.
  session.slots[4].descriptor = q77::modules::lookupDescriptor(7723);
  ASSERT_EQ(probe(1), 0u);
  EXPECT_GT(session.statSent, 0u);
  Q77_BoardClose(1);
  EXPECT_EQ(session.statSent, 0u);
  EXPECT_EQ(session.statReceived, 0u);
  ASSERT_EQ(Q77_BoardOpen(1, nullptr, rack().address(1).c_str()), 0u);
  for (const q77::IomSlot& slot : session.slots) EXPECT_EQ(slot.descriptor, q77::noModelDescriptor());
  EXPECT_EQ(session.slots[15].port, 15);
}

class PoolTest : public RackTest {};

TEST_F(PoolTest, TwentyTransactionsThenNoneUntilOneIsBack) {
  std::vector<Q77_HTRANSACT> taken;
  for (int i = 0; i < 20; ++i) {
    taken.push_back(Q77_SchedOpen(0, 0));
    ASSERT_NE(taken.back(), nullptr) << i;
  }
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  // A transaction from the middle of the list goes back, and the next take returns exactly that
  // one. taken[7] is valid again then, so the last loop can finish all twenty.
  EXPECT_EQ(Q77_SchedExecuteFinish(taken[7], nullptr), 0u);
  // Last in, first out.
  EXPECT_EQ(Q77_SchedOpen(0, 0), taken[7]);
  for (Q77_HTRANSACT h : taken) Q77_SchedExecuteFinish(h, nullptr);
}

TEST_F(PoolTest, HandlesStayValidUntilEachIsReleased) {
  Q77_HTRANSACT a = Q77_SchedOpen(0, 0);
  Q77_HTRANSACT b = Q77_SchedOpen(0, 0);
  Q77_HTRANSACT c = Q77_SchedOpen(0, 0);
  // The middle one goes first: releasing one handle must not invalidate those taken before or
  // after it.
  q77::release(b);
  EXPECT_NE(q77::validate(a), nullptr);
  EXPECT_EQ(q77::validate(b), nullptr);
  EXPECT_NE(q77::validate(c), nullptr);
  q77::release(a);
  EXPECT_NE(q77::validate(c), nullptr);
  q77::release(c);
  for (Q77_HTRANSACT h : {a, b, c}) EXPECT_EQ(q77::validate(h), nullptr);
}

TEST_F(PoolTest, ASecondReleaseIsIgnored) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77::release(h);
  q77::release(h);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_BAD_TRANSACTION);
  const q77::MmSession& session = q77test::sessionAt(0);
  // A second release that counted would give 21 here, or put one transaction on the stack twice
  // and later hand it to two callers. The pairwise comparison rules out the duplicate.
  EXPECT_EQ(session.freeCount, 20);
  for (int i = 0; i < 20; ++i) {
    for (int j = i + 1; j < 20; ++j) EXPECT_NE(session.freeStack[i], session.freeStack[j]);
  }
}

TEST_F(PoolTest, StaleAndForeignHandlesAreRefused) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77::release(h);
  std::uint8_t status[16];
  EXPECT_EQ(Q77_SchedExecute(h, 100, status), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(q77test::sessionAt(0).freeCount, 20);  // nothing released twice
  EXPECT_EQ(Q77_SchedExecuteStart(nullptr, 100), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_SchedExecuteWait(nullptr), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_SchedExecuteIsResponded(nullptr), Q77_ERR_BAD_TRANSACTION);
  // An address inside a transaction is no handle.
  auto* inside = reinterpret_cast<Q77_HTRANSACT>(reinterpret_cast<char*>(&q77test::sessionAt(0).transactions[3]) + 8);
  // A handle must be the exact start of a transaction; lying within the table is not enough.
  EXPECT_EQ(Q77_SchedExecuteFinish(inside, nullptr), Q77_ERR_BAD_TRANSACTION);
}

class TwoMmPoolTest : public RackTest {
 protected:
  // Three sessions, numbered 0 to 2, so 3 is past the end. Only session 1 is opened below.
  q77test::RackOptions rackOptions() const override { return q77test::withClosedBoards(3); }
};

TEST_F(TwoMmPoolTest, ClosedOrNeverOpenedSessionsHandOutNothing) {
  ASSERT_EQ(Q77_BoardOpen(1, nullptr, rack().address(1).c_str()), 0u);
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  EXPECT_EQ(Q77_SchedOpen(3, 0), nullptr);
  Q77_HTRANSACT h = Q77_SchedOpen(1, 0);
  ASSERT_NE(h, nullptr);
  Q77_SchedExecuteFinish(h, nullptr);
  Q77_BoardClose(1);
  EXPECT_EQ(Q77_SchedExecuteStart(h, 100), Q77_ERR_BAD_TRANSACTION);
}

class CloseTest : public RackTest {};

TEST_F(CloseTest, AClosingSessionHandsOutFailedTransactions) {
  q77::MmSession& session = q77test::sessionAt(0);
  // The state a close leaves while it still waits for its I/O workers.
  q77::setSessionState(session, q77::MM_CLOSING);
  Q77_HTRANSACT late = Q77_SchedOpen(0, 1);
  // Unlike a closed session, a closing one still hands out a transaction, already failed with
  // Q77_ERR_MM_OFFLINE. Appending returns that code, and the execution reports it and returns the
  // transaction to the pool.
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(q77test::rawNop(late, 255), Q77_ERR_MM_OFFLINE);
  EXPECT_EQ(Q77_SchedExecute(late, 100, nullptr), Q77_ERR_MM_OFFLINE);
  // The state was set by hand, so it is put back before the fixture's teardown.
  q77::setSessionState(session, q77::MM_OPEN);
  EXPECT_EQ(session.freeCount, 20);
}

TEST_F(CloseTest, BoardCloseWaitsForAHeldTransaction) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  ASSERT_NE(h, nullptr);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    Q77_BoardClose(0);
    closed = true;
  });
  // The closer waits for the pool now: only the transaction held can end that.
  EXPECT_TRUE(q77test::waitUntil([] { return q77::platform::atomicLoad(q77test::sessionAt(0).draining) != 0; }));
  EXPECT_FALSE(closed.load());
  // The teardown holds every free transaction now.
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  // Finishing the held transaction completes the pool and lets the close go on. It has to happen
  // before the join, which would otherwise wait for ever.
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), 0u);
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_EQ(q77::sessionState(q77test::sessionAt(0)), q77::MM_CLOSED);
}

TEST_F(CloseTest, ATransactionQueuedBehindTheClosingFinishesWith0x500) {
  // Four silent exchanges hold every I/O slot; the fifth waits in the queue.
  rack().simulator().setAnswerHook([](const q7700sim::Incoming&, std::vector<q7700sim::Outgoing>) {
    return std::vector<q7700sim::Outgoing>{};
  });
  q77test::WireCapture wire(rack().simulator());
  std::vector<Q77_HTRANSACT> onTheWire;
  for (int i = 0; i < 4; ++i) {
    onTheWire.push_back(q77test::startedNop(255, 300));
    ASSERT_NE(onTheWire.back(), nullptr);
  }
  // Four datagrams on the wire show that every slot is taken before the fifth is started, so the
  // fifth stays queued.
  ASSERT_TRUE(q77test::waitUntil([&] { return wire.count() >= 4; }));
  Q77_HTRANSACT queued = q77test::startedNop(255, 300);
  ASSERT_NE(queued, nullptr);
  std::thread closer([] { Q77_BoardClose(0); });
  EXPECT_TRUE(q77test::waitUntil([] { return q77::sessionState(q77test::sessionAt(0)) != q77::MM_OPEN; }));
  // The close fails what is still queued, but exchanges already on the wire run to their own
  // time-out of 300 ms.
  EXPECT_EQ(Q77_SchedExecuteWait(queued), Q77_ERR_MM_OFFLINE);
  for (Q77_HTRANSACT h : onTheWire) EXPECT_EQ(Q77_SchedExecuteWait(h), Q77_ERR_TIMEOUT);
  // A wait keeps the transaction taken. The close waits for all of them to come back, so they are
  // finished before the join.
  for (Q77_HTRANSACT h : onTheWire) Q77_SchedExecuteFinish(h, nullptr);
  Q77_SchedExecuteFinish(queued, nullptr);
  closer.join();
}

TEST_F(CloseTest, StartingOnAClosedQueueGives0x500) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
  q77test::rawNop(h, 255);
  q77::MmSession& session = q77test::sessionAt(0);
  // What a close racing with this start leaves behind: the queue closed, the state not yet changed.
  session.closing = 1;
  // The take and the append came before the queue was closed and succeed; only the start meets it
  // and fails. The wait and the finish repeat that code.
  EXPECT_EQ(Q77_SchedExecuteStart(h, 100), Q77_ERR_MM_OFFLINE);
  EXPECT_EQ(Q77_SchedExecuteWait(h), Q77_ERR_MM_OFFLINE);
  EXPECT_EQ(Q77_SchedExecuteFinish(h, nullptr), Q77_ERR_MM_OFFLINE);
  session.closing = 0;
}

}  // namespace
