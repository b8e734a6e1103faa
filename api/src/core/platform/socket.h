// UDP over IPv4: the socket calls the transport needs, and address parsing.
// Addresses are IPv4 in network byte order; ports are in host order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q77::platform {

struct UdpSocket {
  int fd;
  std::uint32_t exists;  // 1 between a successful open and close
};

// Starting and stopping the socket layer; on POSIX there is nothing to start.
// grantedVersion reads major in the high byte, minor in the low byte.
bool socketsStart(std::uint16_t requestedVersion, std::uint16_t* grantedVersion);
void socketsStop();
// Sockets this process may still hold, or -1 when the platform gives no number.
long socketCapacity();

bool udpOpen(UdpSocket& socket);
bool udpBind(UdpSocket& socket, std::uint32_t localAddress);  // port 0: the platform picks
// Does nothing when the socket does not exist.
void udpClose(UdpSocket& socket);
// 1 writable at this instant, 0 not writable, -1 the query failed. Never waits.
int udpWritableNow(const UdpSocket& socket);
// Bytes handed to the platform, or -1.
long udpSendTo(const UdpSocket& socket, const void* data, std::size_t length, std::uint32_t address,
               std::uint16_t port);
// Waits up to waitMs milliseconds (0 only polls; negative counts as 0) for a
// datagram: 1 readable, 0 nothing, -1 the wait failed.
int udpWaitReadable(const UdpSocket& socket, std::int32_t waitMs);
// Reads one datagram (truncated to capacity); bytes read or -1. sourceAddress
// receives the sender's address, 0 when unknown.
long udpReceive(const UdpSocket& socket, void* buffer, std::size_t capacity, std::uint32_t* sourceAddress);

// Parses IPv4 text in any form the classic parser takes, shortened ones such
// as "0" included; null gives 0 (any). False for text that is no address.
// For local addresses, where "0" means any interface.
bool parseIpv4(const char* text, std::uint32_t* address);
// Parses exactly four decimal numbers 0..255 without leading zeros, joined by
// dots: the form of a peer's address, so that no shortened or octal reading
// ("10.1", "010.0.0.1") can send elsewhere than the text says. False for null.
bool parseDottedIpv4(const char* text, std::uint32_t* address);

}  // namespace q77::platform
