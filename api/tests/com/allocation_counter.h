// Counts the operator new calls of the current thread while counting is on
// (this test program replaces the global operator new and delete).
#pragma once

namespace q77test {

void startCountingAllocations();
// Stops counting; the number of allocations since the start.
int stopCountingAllocations();

}  // namespace q77test
