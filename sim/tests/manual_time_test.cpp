// The manual clock every stepping test shares: it moves only forward, also
// when several threads move it at once (the fake network's receivers do).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "q7700sim/simulator.h"

namespace q7700sim {
namespace {

using std::chrono::nanoseconds;

TEST(ManualTime, MovesOnlyForward) {
  struct Step {
    const char* what;
    nanoseconds moveTo;
    nanoseconds advance;
    nanoseconds reads;
  };
  const Step steps[] = {
      {"starts at zero", nanoseconds(0), nanoseconds(0), nanoseconds(0)},
      {"moves to a later time", nanoseconds(500), nanoseconds(0), nanoseconds(500)},
      {"stays for an earlier time", nanoseconds(200), nanoseconds(0), nanoseconds(500)},
      {"stays for the same time", nanoseconds(500), nanoseconds(0), nanoseconds(500)},
      {"advances from where it is", nanoseconds(0), nanoseconds(250), nanoseconds(750)},
      {"moves on after an advance", nanoseconds(1000), nanoseconds(0), nanoseconds(1000)},
  };
  ManualTime time;
  for (const Step& step : steps) {
    time.moveTo(step.moveTo);
    time.advance(step.advance);
    EXPECT_EQ(time.now(), step.reads) << step.what;
  }
}

TEST(ManualTime, ThreadsMovingItAtOnceLeaveItAtTheLatest) {
  constexpr int kThreads = 8;
  constexpr int kMovesEach = 2000;
  ManualTime time;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&time, t] {
      // Interleaved targets: every thread's latest is another.
      for (int i = 0; i < kMovesEach; ++i) time.moveTo(nanoseconds(i * kThreads + t));
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(time.now(), nanoseconds((kMovesEach - 1) * kThreads + kThreads - 1));
}

}  // namespace
}  // namespace q7700sim
