// UDP over IPv4: the socket calls the transport needs, and address parsing.
// Addresses are IPv4 in network byte order; ports are in host order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace q77::platform {

// Converts a 32-bit value between network byte order and the host's.
constexpr std::uint32_t networkToHost32(std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::big) return value;
  return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

struct UdpSocket {
  std::intptr_t fd;  // the system's socket handle (a descriptor, or a SOCKET on Windows)
  std::uint32_t exists;  // 1 between a successful open and close
  // The receive time-out the platform holds for this socket, so that it is set
  // only when it changes; 0 until the first timed receive.
  std::int32_t receiveWaitMs;
};

// Starting and stopping the socket layer (POSIX has nothing to start).
// grantedVersion reads major in the high byte, minor in the low byte.
bool socketsStart(std::uint16_t requestedVersion, std::uint16_t* grantedVersion);
void socketsStop();
// Sockets this process may still hold, or -1 when the platform gives no number.
long socketCapacity();

bool udpOpen(UdpSocket& socket);
bool udpBind(UdpSocket& socket, std::uint32_t localAddress);  // port 0: the platform picks
// Does nothing when the socket does not exist.
void udpClose(UdpSocket& socket);
// Hands one datagram to the platform without waiting, in one call: the bytes
// it took, or -1 when it failed or could not take the datagram at this instant.
long udpSendNow(const UdpSocket& socket, const void* data, std::size_t length, std::uint32_t address,
                std::uint16_t port);

// udpReceiveWithin's result when no datagram arrived in time.
inline constexpr long kNothingArrived = -2;
// Waits up to waitMs milliseconds for one datagram and reads it (truncated to
// capacity): bytes read, kNothingArrived, or -1 for a read error. A datagram
// that comes before the last few milliseconds of the wait costs one call.
// A waitMs of 0 (or below) only looks at what has already arrived. sourceAddress
// receives the sender's address, 0 when unknown.
long udpReceiveWithin(UdpSocket& socket, std::int32_t waitMs, void* buffer, std::size_t capacity,
                      std::uint32_t* sourceAddress);

// The most sockets one udpWaitReadable call watches.
inline constexpr std::size_t kMaxWaitSockets = 128;
// Waits up to waitMs milliseconds (0: only looks, negative: without limit) until
// a datagram waits in at least one of count sockets (count up to
// kMaxWaitSockets); sets readable[i] to 1 for each that has one, 0 for the
// others. The number readable, 0 when none in time, -1 when the wait failed.
long udpWaitReadable(UdpSocket* const* sockets, std::size_t count, std::int32_t waitMs, std::uint8_t* readable);

// Parses IPv4 text in any form the classic parser takes, shortened ones such
// as "0" included; null gives 0 (any). False for text that is no address.
// For local addresses, where "0" means any interface.
bool parseIpv4(const char* text, std::uint32_t* address);
// Parses exactly four decimal numbers 0..255 without leading zeros, joined by
// dots: the form of a peer's address, so that no shortened or octal reading
// ("10.1", "010.0.0.1") can send elsewhere than the text says. False for null.
bool parseDottedIpv4(const char* text, std::uint32_t* address);

// Where a bound socket's datagrams to peer leave from: its port (host order)
// and its address (network order). For a socket bound to any interface the
// address is the one the system picks for peer (found without sending). False
// when the platform cannot say.
bool udpLocalEndpoint(const UdpSocket& socket, std::uint32_t peer, std::uint32_t* address, std::uint16_t* port);

}  // namespace q77::platform
