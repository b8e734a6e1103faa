// Completion handlers of transactions on one MM run in the threads that
// complete them, at the same time: several threads write and read one
// 7762's counter cache at once. Run under the tsan preset, a cache access
// that is not indivisible shows as a data race; in every build, a torn
// value shows as a word whose halves come from two different writes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "q7700.h"
#include "support/registered_rack.h"

namespace {

constexpr std::uint8_t kPort = 2;
constexpr int kWriters = 3, kReaders = 3, kRounds = 150;

// Every value written has equal halves, so a mixture of two writes is seen.
std::uint32_t preloadOf(std::uint32_t n) { return (n & 0xFFFF) * 0x00010001u; }
std::uint16_t modeOf(std::uint32_t n) { return static_cast<std::uint16_t>((n & 0x7F) * 0x0101u); }
bool whole(std::uint32_t v) { return (v >> 16) == (v & 0xFFFF); }
bool whole(std::uint16_t v) { return (v >> 8) == (v & 0xFF); }

class CounterCacheThreads : public q77test::RegisteredRackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(kPort, 7762)}};
    return options;
  }
};

TEST_F(CounterCacheThreads, ConcurrentCompletionsNeverTearACachedValue) {
  std::atomic<int> failures{0}, torn{0};
  const auto check = [&](std::uint32_t preload, std::uint16_t mode) {
    if (!whole(preload) || !whole(mode)) ++torn;
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (std::uint32_t i = 0; i < kRounds; ++i) {
        const std::uint32_t n = static_cast<std::uint32_t>(w) * 1000 + i + 1;
        std::uint32_t preload = 0;
        std::uint16_t mode = 0;
        Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
        if (t == nullptr) {
          ++failures;
          continue;
        }
        Q77_Sched7762_SetPreload(t, kPort, 0, 0, preloadOf(n));
        Q77_Sched7762_SetMode(t, kPort, 0, modeOf(n));
        Q77_Sched7762_GetPreload(t, kPort, 0, 0, &preload);
        Q77_Sched7762_GetMode(t, kPort, 0, &mode);
        if (Q77_SchedExecute(t, 1000, nullptr) != 0) ++failures;
        check(preload, mode);
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      // Cache reads alone complete in the reading thread without sending.
      for (int i = 0; i < kRounds * 4; ++i) {
        std::uint32_t preload = 0;
        std::uint16_t mode = 0;
        Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
        if (t == nullptr) {
          ++failures;
          continue;
        }
        Q77_Sched7762_GetPreload(t, kPort, 0, 0, &preload);
        Q77_Sched7762_GetMode(t, kPort, 0, &mode);
        if (Q77_SchedExecute(t, 1000, nullptr) != 0) ++failures;
        check(preload, mode);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
