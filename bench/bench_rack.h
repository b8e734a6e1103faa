// The benchmarks' rack: 64 simulated MMs on this process's loopback block,
// served by several in-process simulators (each answers on a thread of its
// own), with the driver open and every MM's network reset. The rows of many
// threads use the first 16 MMs; the one-thread sweeps use 16 or all 64.
#pragma once

#include <cstdint>
#include <string>

#include "q7700.h"

namespace bench {

inline constexpr int kMmCount = 16;
inline constexpr int kRackMmCount = 64;
inline constexpr int kTimeoutMs = 1000;

// The one datagram every row sends: a no-operation frame to the MM, FF 03 FF
// out, FF 03 ss back.
inline constexpr unsigned char kNopDatagram[3] = {0xFF, 0x03, 0xFF};

// Starts `simulatorThreads` simulators (MM i is served by simulator i % n) and
// opens the driver; throws std::runtime_error when something does not start.
void openRack(int simulatorThreads);
void closeRack();
int simulatorThreads();
const std::string& mmAddress(int hbd);

// A UDP socket connected to MM hbd's frame port, with a 1 s receive time-out.
int rawSocketTo(int hbd);

// The Modbus reference waits in select(), which takes descriptors below 1024
// only, fewer than the rack's sockets: the rack holds a few low ones from its
// start, and this gives them back.
void releaseLowDescriptors();

// A no-op transaction to MM hbd, taken without retries and started.
Q77_HTRANSACT startNop(uint32_t hbd);

}  // namespace bench
