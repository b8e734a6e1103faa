// The table in use and the calls that go through it; the same on every system.
#include "core/platform/platform_calls.h"

#include "core/platform/clock.h"

namespace q77::platform {

namespace {

// Read on every call: one load, no allocation, no lock. Null stands for the
// system's table, so that nothing depends on the order of static start-up.
const PlatformCalls* replaced = nullptr;

}  // namespace

const PlatformCalls& activeCalls() {
  const PlatformCalls* calls = __atomic_load_n(&replaced, __ATOMIC_ACQUIRE);
  return calls != nullptr ? *calls : systemCalls();
}

void replaceCalls(const PlatformCalls* calls) { __atomic_store_n(&replaced, calls, __ATOMIC_RELEASE); }

bool udpOpen(UdpSocket& socket) { return activeCalls().udpOpen(socket); }

bool udpBind(UdpSocket& socket, std::uint32_t localAddress) { return activeCalls().udpBind(socket, localAddress); }

void udpClose(UdpSocket& socket) { activeCalls().udpClose(socket); }

long udpSendNow(const UdpSocket& socket, const void* data, std::size_t length, std::uint32_t address,
                std::uint16_t port) {
  return activeCalls().udpSendNow(socket, data, length, address, port);
}

long udpReceiveWithin(UdpSocket& socket, std::int32_t waitMs, void* buffer, std::size_t capacity,
                      std::uint32_t* sourceAddress) {
  return activeCalls().udpReceiveWithin(socket, waitMs, buffer, capacity, sourceAddress);
}

bool udpLocalEndpoint(const UdpSocket& socket, std::uint32_t peer, std::uint32_t* address, std::uint16_t* port) {
  return activeCalls().udpLocalEndpoint(socket, peer, address, port);
}

long udpWaitReadable(UdpSocket* const* sockets, std::size_t count, std::int32_t waitMs, std::uint8_t* readable) {
  return activeCalls().udpWaitReadable(sockets, count, waitMs, readable);
}

// The monotonic clock sits in the table next to the sockets, so that a test's
// network and clock move together.
std::int64_t monotonicNs() { return activeCalls().monotonicNs(); }

std::int64_t monotonicMs() { return monotonicNs() / 1000000; }

}  // namespace q77::platform
