// One simulated MM on this process's loopback block, on a manual clock, with
// a raw UDP client to talk to it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "q7700sim/host_clear.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "udp_client.h"

namespace q7700sim::testing {

// The rack as a host left it online (its reset flags cleared), unless
// asPoweredUp: then every status byte is as after power-up.
struct SimRig {
  explicit SimRig(std::vector<ModuleConfig> modules = {}, int addressIndex = 0, bool asPoweredUp = false);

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

// Records, through the answer hook, how many datagrams each datagram the
// simulator handled made it send, so a test can tell silence from slowness.
class AnswerLog {
 public:
  explicit AnswerLog(Simulator& sim);
  ~AnswerLog();
  // The answer counts of the first n datagrams handled (waits up to 5 s for them).
  std::vector<std::size_t> first(std::size_t n);

 private:
  Simulator& sim_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::size_t> counts_;
};

RackConfig oneMmRack(const std::string& address, std::vector<ModuleConfig> modules);

}  // namespace q7700sim::testing
