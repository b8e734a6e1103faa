#include "support/fake_network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/platform_calls.h"
#include "core/platform/socket.h"

namespace q77test {

namespace {

FakeNetwork* installed = nullptr;

std::string textOf(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::uint32_t addressOf(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

}  // namespace

FakeNetwork::FakeNetwork(std::chrono::milliseconds latency)
    : latencyNs_(std::chrono::nanoseconds(latency).count()), clock_(std::make_shared<q7700sim::ManualTime>()) {
  if (installed != nullptr) throw std::logic_error("one fake network at a time");
  // ctest runs tests that q7700_add_gtest did not name in FAKE with this set.
  if (const char* label = std::getenv("Q7700_FAKE_LABEL"); label != nullptr && std::string(label) == "absent")
    throw std::logic_error("this test runs on the fake network: name its suite in FAKE of q7700_add_gtest");
  installed = this;
  static const q77::platform::PlatformCalls calls{&FakeNetwork::open,    &FakeNetwork::bind,
                                                  &FakeNetwork::close,   &FakeNetwork::sendNow,
                                                  &FakeNetwork::receiveWithin, &FakeNetwork::monotonicMs,
                                                  &FakeNetwork::localEndpoint};
  q77::platform::replaceCalls(&calls);
}

FakeNetwork::~FakeNetwork() {
  q77::platform::replaceCalls(nullptr);
  installed = nullptr;
}

void FakeNetwork::attach(q7700sim::Simulator* simulator) {
  std::lock_guard<std::mutex> guard(lock_);
  simulator_ = simulator;
}

std::int64_t FakeNetwork::elapsedMs() const { return clock_->now().count() / 1'000'000; }

void FakeNetwork::advance(std::chrono::milliseconds by) { clock_->moveTo(clock_->now() + by); }

FakeNetwork* FakeNetwork::current() { return installed; }

bool FakeNetwork::open(q77::platform::UdpSocket& socket) {
  FakeNetwork& net = *current();
  std::lock_guard<std::mutex> guard(net.lock_);
  socket.fd = net.nextFd_++;
  socket.exists = 1;
  socket.receiveWaitMs = 0;
  net.endpoints_[socket.fd] = Endpoint{};
  return true;
}

bool FakeNetwork::bind(q77::platform::UdpSocket& socket, std::uint32_t localAddress) {
  FakeNetwork& net = *current();
  std::lock_guard<std::mutex> guard(net.lock_);
  Endpoint& endpoint = net.endpoints_.at(socket.fd);
  endpoint.address = localAddress;
  // Ports come from 40000..65535 and wrap as a real stack's do, never to one a
  // live socket holds: long soaks open many more sockets than the range.
  const auto taken = [&net, &socket](std::uint16_t port) {
    for (const auto& [fd, other] : net.endpoints_)
      if (fd != socket.fd && other.port == port) return true;
    return false;
  };
  do {
    endpoint.port = net.nextPort_;
    net.nextPort_ = net.nextPort_ == 65535 ? 40000 : static_cast<std::uint16_t>(net.nextPort_ + 1);
  } while (taken(endpoint.port));
  return true;
}

void FakeNetwork::close(q77::platform::UdpSocket& socket) {
  if (!socket.exists) return;
  FakeNetwork& net = *current();
  std::lock_guard<std::mutex> guard(net.lock_);
  net.endpoints_.erase(socket.fd);
  socket.exists = 0;
}

long FakeNetwork::sendNow(const q77::platform::UdpSocket& socket, const void* data, std::size_t length,
                          std::uint32_t address, std::uint16_t port) {
  FakeNetwork& net = *current();
  q7700sim::Incoming incoming;
  q7700sim::Simulator* simulator = nullptr;
  {
    std::lock_guard<std::mutex> guard(net.lock_);
    const Endpoint& endpoint = net.endpoints_.at(socket.fd);
    simulator = net.simulator_;
    incoming.fromAddress = textOf(endpoint.address == 0 ? htonl(INADDR_LOOPBACK) : endpoint.address);
    incoming.fromPort = endpoint.port;
  }
  incoming.mmAddress = textOf(address);
  incoming.localPort = port;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  incoming.bytes.assign(bytes, bytes + length);
  // The simulator's hooks run outside the network's lock: they may take time or look at the clock.
  std::vector<q7700sim::Outgoing> answers;
  if (simulator != nullptr) answers = simulator->answerInProcess(incoming);
  std::lock_guard<std::mutex> guard(net.lock_);
  const auto endpoint = net.endpoints_.find(socket.fd);
  if (endpoint == net.endpoints_.end()) return static_cast<long>(length);
  const std::int64_t now = net.clock_->now().count();
  for (q7700sim::Outgoing& answer : answers) {
    const std::uint32_t source = answer.fromAddress.empty() ? address : addressOf(answer.fromAddress);
    const std::int64_t due = now + net.latencyNs_ + std::chrono::nanoseconds(answer.delay).count();
    endpoint->second.arrivals.push_back({due, net.nextOrder_++, source, std::move(answer.bytes)});
  }
  return static_cast<long>(length);
}

long FakeNetwork::receiveWithin(q77::platform::UdpSocket& socket, std::int32_t waitMs, void* buffer,
                                std::size_t capacity, std::uint32_t* sourceAddress) {
  FakeNetwork& net = *current();
  std::lock_guard<std::mutex> guard(net.lock_);
  std::deque<Arrival>& arrivals = net.endpoints_.at(socket.fd).arrivals;
  const std::int64_t deadline = net.clock_->now().count() + std::int64_t{std::max(waitMs, 0)} * 1'000'000;
  const auto first = std::min_element(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) {
    return a.dueNs != b.dueNs ? a.dueNs < b.dueNs : a.order < b.order;
  });
  if (first == arrivals.end() || first->dueNs > deadline) {
    // Nothing comes in time: the whole wait passes.
    net.clock_->moveTo(std::chrono::nanoseconds(deadline));
    return q77::platform::kNothingArrived;
  }
  // The wait lasts until the first arrival.
  net.clock_->moveTo(std::chrono::nanoseconds(first->dueNs));
  const std::size_t got = std::min(capacity, first->bytes.size());
  if (got > 0) std::memcpy(buffer, first->bytes.data(), got);
  if (sourceAddress != nullptr) *sourceAddress = first->source;
  arrivals.erase(first);
  return static_cast<long>(got);
}

std::int64_t FakeNetwork::monotonicMs() { return current()->elapsedMs(); }

}  // namespace q77test
