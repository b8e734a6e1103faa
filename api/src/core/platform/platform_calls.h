// The one table through which the library reaches the network and the clock.
// The system's calls fill it by default; a test may put a table of its own in
// their place (a network and a clock in the same process), so that retries,
// time-outs and late answers can be shown exactly and at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/platform/socket.h"

namespace q77::platform {

struct PlatformCalls {
  bool (*udpOpen)(UdpSocket& socket);
  bool (*udpBind)(UdpSocket& socket, std::uint32_t localAddress);
  void (*udpClose)(UdpSocket& socket);
  long (*udpSendNow)(const UdpSocket& socket, const void* data, std::size_t length, std::uint32_t address,
                     std::uint16_t port);
  long (*udpReceiveWithin)(UdpSocket& socket, std::int32_t waitMs, void* buffer, std::size_t capacity,
                           std::uint32_t* sourceAddress);
  std::int64_t (*monotonicNs)();  // nanoseconds since an arbitrary fixed point
  bool (*udpLocalEndpoint)(const UdpSocket& socket, std::uint32_t peer, std::uint32_t* address,
                           std::uint16_t* port);
  long (*udpWaitReadable)(UdpSocket* const* sockets, std::size_t count, std::int32_t waitMs,
                          std::uint8_t* readable);
};

// The table of the system the library was built for (socket_posix.cpp or
// socket_win.cpp).
const PlatformCalls& systemCalls();
// The table in use.
const PlatformCalls& activeCalls();
// Puts calls in place of the table in use (null: the system's table again).
// Only while no session is open: a socket belongs to the table that opened it.
void replaceCalls(const PlatformCalls* calls);

}  // namespace q77::platform
