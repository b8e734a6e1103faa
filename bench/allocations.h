// Heap allocations of the whole process (the in-process simulators, the
// library's workers and the benchmark loop together) while a row runs, where
// the build links the process-wide allocation counter of the library's tests.
#pragma once

#include <benchmark/benchmark.h>

namespace bench {

// Call before the loop of a row of one thread. In a row of several threads,
// call it on each in the first iteration of its loop: by then every thread
// has started, so the framework's allocations for its threads stay out of the
// count. Only the first thread starts counting.
void startCountingAllocations(const benchmark::State& state);
// Call on every thread right after its loop, before anything that may
// allocate (SetItemsProcessed does): the first thread stops counting and sets
// the row's counters "allocations" and "allocations_per_transaction" (over
// `transactions`); the others wait until it has (a few seconds at most).
// Nothing when this build cannot count.
void reportAllocations(benchmark::State& state, double transactions);

}  // namespace bench
