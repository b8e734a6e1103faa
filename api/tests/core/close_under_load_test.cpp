// Closing a session, and the driver, while other threads keep using it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/platform/atomics.h"
#include "raw_actions.h"
#include "support/rack_fixture.h"

namespace {

using q77test::RackTest;

constexpr std::uint8_t kMm = 255;

// The ways a caller ends a transaction it took.
enum class Path { Execute, StartWaitFinish, FinishUnexecuted };

// Takes, fills and ends one transaction of MM 0 along path; the status it ended with, or -1 when none was free.
long useOnce(Path path) {
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  if (h == nullptr) return -1;
  q77test::rawNop(h, kMm);
  switch (path) {
    case Path::Execute: return Q77_SchedExecute(h, 1000, nullptr);
    case Path::StartWaitFinish: {
      const std::uint32_t started = Q77_SchedExecuteStart(h, 1000);
      const std::uint32_t waited = Q77_SchedExecuteWait(h);
      const std::uint32_t finished = Q77_SchedExecuteFinish(h, nullptr);
      // A start that failed leaves its failure to the wait and the finish; one
      // that was queued as the close began ends with 0x500.
      const bool agree = waited == finished && (started == 0 || started == finished);
      return agree ? finished : 0xFFFF;
    }
    case Path::FinishUnexecuted: return Q77_SchedExecuteFinish(h, nullptr);
  }
  return 0xFFFF;
}

bool allowed(long status) {
  // Done, offline (the session was closing), or no answer in time on a slow
  // machine; an unexecuted transaction of a closing session is preset with 0x500.
  return status == -1 || status == 0 || status == Q77_ERR_MM_OFFLINE || status == Q77_ERR_TIMEOUT;
}

class CloseUnderLoad : public RackTest {};

TEST_F(CloseUnderLoad, ManyClosesAndReopensWhileThreadsKeepTaking) {
  constexpr int kCycles = 150;
  constexpr int kThreads = 4;
  constexpr long kUsesPerThreadAtMost = 200000;
  std::atomic<bool> stop{false};
  std::atomic<long> uses{0};
  std::atomic<long> refused{0};
  std::atomic<long> firstRefused{0};
  std::atomic<int> running{kThreads};
  std::vector<std::thread> takers;
  for (int k = 0; k < kThreads; ++k) {
    takers.emplace_back([&, k] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      for (long i = 0, used = 0; used < kUsesPerThreadAtMost && !stop; ++i) {
        // A bound in time as well: null takes while the session is closed cost nothing.
        if (i % 1024 == 0 && std::chrono::steady_clock::now() > end) break;
        const long status = useOnce(static_cast<Path>((i + k) % 3));
        if (!allowed(status) && refused.fetch_add(1) == 0) firstRefused = status;
        if (status != -1) {
          uses.fetch_add(1);
          ++used;
        }
      }
      --running;
    });
  }
  q77::MmSession& session = q77test::sessionAt(0);
  for (int cycle = 0; cycle < kCycles && refused == 0; ++cycle) {
    // Let the takers get going on the open session before each close.
    const long before = uses;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (uses < before + kThreads && running > 0 && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    Q77_BoardClose(0);
    ASSERT_EQ(q77::sessionState(session), q77::MM_CLOSED) << "cycle " << cycle;
    EXPECT_EQ(session.freeCount, 20) << "cycle " << cycle;
    EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
    EXPECT_EQ(q77test::readStatistics(), (q77test::Statistics{0, 0, 0}));
    ASSERT_EQ(Q77_BoardOpen(0, nullptr, rack().address().c_str()), 0u) << "cycle " << cycle;
  }
  stop = true;
  for (std::thread& t : takers) t.join();
  EXPECT_EQ(refused.load(), 0) << "the first outcome not allowed: " << firstRefused.load();
  EXPECT_GT(uses.load(), 0);
  // The pool is whole and the reopened session works.
  EXPECT_EQ(session.freeCount, 20);
  Q77_HTRANSACT h = Q77_SchedOpen(0, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(q77test::rawNop(h, kMm), 0u);
  EXPECT_EQ(Q77_SchedExecute(h, 1000, nullptr), 0u);
}

TEST_F(CloseUnderLoad, TwoClosesAndAnOpenRacingEachOtherLeaveOneClosedSession) {
  for (int cycle = 0; cycle < 50; ++cycle) {
    std::thread a([] { Q77_BoardClose(0); });
    std::thread b([] { Q77_BoardClose(0); });
    a.join();
    b.join();
    std::array<std::uint32_t, 2> results{};
    std::thread c([&] { results[0] = Q77_BoardOpen(0, nullptr, rack().address().c_str()); });
    std::thread d([&] { results[1] = Q77_BoardOpen(0, nullptr, rack().address().c_str()); });
    c.join();
    d.join();
    // Exactly one of two racing opens opens the session.
    EXPECT_TRUE((results == std::array<std::uint32_t, 2>{0u, Q77_ERR_BOARD_ALREADY}) ||
                (results == std::array<std::uint32_t, 2>{Q77_ERR_BOARD_ALREADY, 0u}))
        << results[0] << " " << results[1];
  }
  EXPECT_EQ(useOnce(Path::Execute), 0);
}

TEST_F(CloseUnderLoad, DriverCloseWaitsForATransactionStillOutAndTurnsNewCallsAway) {
  Q77_HTRANSACT held = Q77_SchedOpen(0, 0);
  ASSERT_NE(held, nullptr);
  q77::MmSession* session = &q77test::sessionAt(0);
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    Q77_DriverClose();
    closed = true;
  });
  // The close now waits for the pool: nothing else can end it.
  while (q77::platform::atomicLoad(session->draining) == 0) std::this_thread::yield();
  EXPECT_FALSE(closed.load());
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  std::uint32_t stats[3] = {7, 7, 7};
  EXPECT_EQ(Q77_ReadStatistics(0, stats), 0);
  // The transaction still out can be finished, and that ends the close.
  EXPECT_EQ(Q77_SchedExecuteFinish(held, nullptr), 0u);
  closer.join();
  EXPECT_TRUE(closed.load());
  // Its handle now names nothing.
  EXPECT_EQ(Q77_SchedExecuteFinish(held, nullptr), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_BoardOpen(0, nullptr, rack().address().c_str()), static_cast<std::uint32_t>(Q77_ERR_BOARD_HBD));
}

}  // namespace
