// The benchmarks' rack: 16 simulated MMs on this process's loopback block,
// served by several in-process simulators (each answers on a thread of its
// own), with the driver open and every MM's network reset.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

inline constexpr int kMmCount = 16;
inline constexpr int kTimeoutMs = 1000;

// Starts `simulatorThreads` simulators (MM i is served by simulator i % n) and
// opens the driver; throws std::runtime_error when something does not start.
void openRack(int simulatorThreads);
void closeRack();
int simulatorThreads();
const std::string& mmAddress(int hbd);

// A UDP socket connected to MM hbd's frame port, with a 1 s receive time-out.
int rawSocketTo(int hbd);

}  // namespace bench
