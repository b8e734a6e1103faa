// Test support: counting heap allocations while the code under test runs.
// Each counter replaces the global allocation functions, so a test program
// links exactly one of them, as its own object (never through
// q7700_test_support, which every test links):
// - q7700_thread_allocation_counter: operator new on the calling thread only.
//   Allocations of an in-process simulator's threads stay out of the count,
//   and it works under the sanitizers.
// - q7700_process_allocation_counter: every malloc-family call and operator
//   new of every thread. The sanitizers own malloc, so it stays out of their
//   builds, and the simulator must run in another process.
#pragma once

namespace q77test {

void startCountingAllocations();
// Stops counting; the number of allocations since the start.
long stopCountingAllocations();

}  // namespace q77test
