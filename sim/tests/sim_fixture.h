// One simulated MM on this process's loopback block, on a manual clock, with
// a raw UDP client to talk to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "udp_client.h"

namespace q7700sim::testing {

struct SimRig {
  explicit SimRig(std::vector<ModuleConfig> modules = {}, int addressIndex = 0);

  MainModule& mm() { return sim->mm(address); }
  std::optional<Bytes> ask(const Bytes& command) const { return client.exchange(address, command); }
  // Sends command, then a marker no-op; true when the marker's answer is the
  // first thing that comes back, i.e. command got no answer at all.
  bool unanswered(const Bytes& command) const;

  std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
  std::string address;
  std::unique_ptr<Simulator> sim;
  UdpClient client;
};

RackConfig oneMmRack(const std::string& address, std::vector<ModuleConfig> modules);

}  // namespace q7700sim::testing
