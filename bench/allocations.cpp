/*
 * Brackets a row's measured loop with the process-wide allocation counter. Thread 0 starts and
 * stops it, and the flag `counting` holds the other threads at the end until the count has been
 * read. Without the build option both functions do nothing.
 */
#include "allocations.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q7700_BENCH_COUNTS_ALLOCATIONS
#include "support/allocation_counter.h"
#endif

namespace bench {

#ifdef Q7700_BENCH_COUNTS_ALLOCATIONS

namespace {

std::atomic<bool> counting{false};

}  // namespace

void startCountingAllocations(const benchmark::State& state) {
  if (state.thread_index() != 0) return;
  counting.store(true);
  q77test::startCountingAllocations();
}

void reportAllocations(benchmark::State& state, double transactions) {
  if (state.thread_index() != 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counting.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return;
  }
  const long counted = q77test::stopCountingAllocations();
  // Lowered only after the count is taken, so what the released threads allocate next stays out of
  // it.
  counting.store(false);
  if (transactions <= 0) return;
  state.counters["allocations"] = static_cast<double>(counted);
  state.counters["allocations_per_transaction"] = static_cast<double>(counted) / transactions;
}

#else

void startCountingAllocations(const benchmark::State&) {}
void reportAllocations(benchmark::State&, double) {}

#endif

}  // namespace bench
