// One simulated MM on this process's loopback block, on a manual clock, with
// a raw UDP client to talk to it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "q7700sim/host_clear.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "udp_client.h"

namespace q7700sim::testing {

// The answer to one IOM frame.
struct FrameReply {
  std::uint8_t port = 0;    // the port the answer names
  std::uint8_t length = 0;  // its length byte
  std::uint8_t status = 0;
  Bytes data;  // what follows the status byte
  std::size_t size = 0;     // bytes of the whole answer
};

// The rack as a host left it online (its reset flags cleared), unless
// asPoweredUp: then every status byte is as after power-up.
struct SimRig {
  explicit SimRig(std::vector<ModuleConfig> modules = {}, int addressIndex = 0, bool asPoweredUp = false);

  MainModule& mm() { return sim->mm(address); }
  std::optional<Bytes> ask(const Bytes& command) const { return client.exchange(address, command); }
  // Sends command, then a marker no-op; true when the marker's answer is the
  // first thing that comes back, i.e. command got no answer at all.
  bool unanswered(const Bytes& command) const;
  // Sends commands in one frame to the IOM at port; nullopt when nothing, or
  // less than a frame header, came back.
  std::optional<FrameReply> frame(std::uint8_t port, const Bytes& commands) const;
  // The data of that frame's answer, checked as the test goes: an answer came,
  // it names port, its length byte is its length, and its status bits under
  // statusMask are status. {0xEE}, which no command answers, when none came.
  Bytes run(std::uint8_t port, const Bytes& commands, std::uint8_t status = 0x00,
            std::uint8_t statusMask = 0xFF) const;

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

// Where a hook waits, on the simulator's thread, until the test opens it:
// what arrives at the MM meanwhile waits in its socket and is then read in
// one go, so a test can line datagrams up without racing the clock. Both
// waits are bounded (10 s).
class HookGate {
 public:
  void waitHere();  // in the hook: tells the test, then waits until open
  bool awaitArrival();  // true once a hook waits here (or did)
  void open();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

RackConfig oneMmRack(const std::string& address, std::vector<ModuleConfig> modules);

}  // namespace q7700sim::testing
