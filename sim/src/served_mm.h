// One MM as the running simulator serves it: its device core, its faults,
// its sockets, and the MainModule face that tests and the console use.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "com_ports.h"
#include "fault_injector.h"
#include "mm_device.h"
#include "q7700sim/simulator.h"
#include "udp_socket.h"
#include "wire.h"

namespace q7700sim {

struct ServedMm {
  ServedMm(const MmConfig& config, std::uint64_t seed) : device(config), faults(seed), com(config.comFarSides) {}
  MmDevice device;
  FaultInjector faults;
  bool offline = false;
  ComPorts com;  // locks itself; answers UDP 10001..10004
  // [0] is UDP 10000, [1..4] the COM ports 10001..10004.
  std::array<UdpSocket, 1 + wire::kComPortCount> sockets;
};

// The simulator's lock over every ServedMm's device, faults and offline flag,
// and its clock.
struct SharedState {
  std::mutex lock;
  std::shared_ptr<TimeSource> time;
};

std::unique_ptr<MainModule> makeMainModule(ServedMm& mm, SharedState& shared);

}  // namespace q7700sim
