// Addresses for simulated MMs in tests. Every test process gets its own block
// of 127.0.0.0/8 (derived from its process id), so suites run in parallel.
#pragma once

#include <string>

namespace q7700sim::testing {

// The index-th address of this process's block, index 0..253: 127.a.b.(index + 1).
std::string loopbackAddress(int index);

// True when the suite runs inside the private network namespace made by the
// test command, where all of 10.10.10.0/24 is local to loopback.
bool privateNetworkAvailable();

}  // namespace q7700sim::testing
