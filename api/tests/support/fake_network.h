// Test support: a network and a clock inside the test process, put in the
// place of the platform's sockets and clock. Every datagram the library sends
// is answered at once by the simulator's device core (its faults and hooks
// included); each answer arrives after the network's latency plus its own
// delay, on a clock that moves only when a receive waits for something or
// the test moves it. Time-outs, retries and late answers then happen exactly
// and take no real time.
//
// One at a time, and only while no session is open: the constructor and the
// destructor swap the platform's calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "q7700sim/simulator.h"

namespace q77::platform {
struct UdpSocket;
}  // namespace q77::platform

namespace q77test {

class FakeNetwork {
 public:
  explicit FakeNetwork(std::chrono::milliseconds latency = std::chrono::milliseconds(1));
  ~FakeNetwork();
  FakeNetwork(const FakeNetwork&) = delete;
  FakeNetwork& operator=(const FakeNetwork&) = delete;

  // The simulator that answers; set before the first datagram goes out.
  void attach(q7700sim::Simulator* simulator);
  // The network's clock, to give the simulator for its model time.
  std::shared_ptr<q7700sim::ManualTime> clock() const { return clock_; }
  // Milliseconds the clock has moved since the network was made.
  std::int64_t elapsedMs() const;
  // Moves the clock on, as if the test waited that long.
  void advance(std::chrono::milliseconds by);

 private:
  struct Arrival {
    std::int64_t dueNs;
    std::uint64_t order;  // keeps arrivals with the same due time in sending order
    std::uint32_t source;
    q7700sim::Bytes bytes;
  };
  struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::deque<Arrival> arrivals;
  };

  static FakeNetwork* current();
  static bool open(q77::platform::UdpSocket& socket);
  static bool bind(q77::platform::UdpSocket& socket, std::uint32_t localAddress);
  static void close(q77::platform::UdpSocket& socket);
  static long sendNow(const q77::platform::UdpSocket& socket, const void* data, std::size_t length,
                      std::uint32_t address, std::uint16_t port);
  static long receiveWithin(q77::platform::UdpSocket& socket, std::int32_t waitMs, void* buffer,
                            std::size_t capacity, std::uint32_t* sourceAddress);
  static std::int64_t monotonicMs();
  // Made-up sockets have no endpoint the system could name.
  static bool localEndpoint(const q77::platform::UdpSocket&, std::uint32_t, std::uint32_t*, std::uint16_t*) {
    return false;
  }

  const std::int64_t latencyNs_;
  const std::shared_ptr<q7700sim::ManualTime> clock_;
  q7700sim::Simulator* simulator_ = nullptr;
  std::mutex lock_;
  std::map<std::intptr_t, Endpoint> endpoints_;
  std::intptr_t nextFd_ = 1000;
  std::uint16_t nextPort_ = 40000;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace q77test
