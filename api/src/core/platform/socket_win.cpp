// Winsock 2: the socket layer is started and stopped with WSAStartup and
// WSACleanup; sockets are non-blocking and timed receives wait in select.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "core/platform/platform_calls.h"
#include "core/platform/timestamps.h"

// The switch for reports of unreachable ports on datagram sockets; not every
// SDK's headers name it.
#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace q77::platform {

namespace {

sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr.s_addr = address;
  socketAddress.sin_port = htons(port);
  return socketAddress;
}

SOCKET handleOf(const UdpSocket& socket) { return static_cast<SOCKET>(socket.fd); }

constexpr std::int64_t kNanosecondsPerMs = 1000000;

std::int64_t monotonicNow() { return static_cast<std::int64_t>(monotonicNanoseconds()); }

// What the last WSAStartup reported as the number of sockets a process may
// hold (Winsock 1 only; 0 when it gave none).
long reportedMaxSockets = 0;

// One recvfrom on the non-blocking socket: bytes read, kNothingArrived when
// nothing waits, or -1 for a read error.
long receiveDatagram(const UdpSocket& socket, void* buffer, std::size_t capacity, std::uint32_t* sourceAddress) {
  for (;;) {
    sockaddr_in source{};
    int sourceLength = sizeof source;
    const int got = ::recvfrom(handleOf(socket), static_cast<char*>(buffer), static_cast<int>(capacity), 0,
                               reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (got == SOCKET_ERROR) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK || error == WSAEINTR) return kNothingArrived;
      // A datagram longer than the buffer: Winsock still hands over the start of it.
      if (error == WSAEMSGSIZE) {
        if (sourceAddress) *sourceAddress = source.sin_addr.s_addr;
        return static_cast<long>(capacity);
      }
      // An earlier datagram's "port unreachable" (when the system would not
      // let it be switched off): no datagram of ours, look again.
      if (error == WSAECONNRESET || error == WSAENETRESET) continue;
      return -1;
    }
    if (sourceAddress) *sourceAddress = source.sin_family == AF_INET ? source.sin_addr.s_addr : 0;
    return got;
  }
}

bool winUdpOpen(UdpSocket& socket) {
  const SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  // Without this a datagram to a port nobody listens on makes the next
  // receive fail with WSAECONNRESET, as if the socket had broken.
  BOOL reportUnreachable = FALSE;
  DWORD returned = 0;
  (void)WSAIoctl(handle, SIO_UDP_CONNRESET, &reportUnreachable, sizeof reportUnreachable, nullptr, 0, &returned,
                 nullptr, nullptr);
  if (::ioctlsocket(handle, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(handle);
    return false;
  }
  socket.fd = static_cast<std::intptr_t>(handle);
  socket.exists = 1;
  socket.receiveWaitMs = 0;
  return true;
}

bool winUdpBind(UdpSocket& socket, std::uint32_t localAddress) {
  const sockaddr_in local = ipv4(localAddress, 0);
  return ::bind(handleOf(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

void winUdpClose(UdpSocket& socket) {
  if (!socket.exists) return;
  ::closesocket(handleOf(socket));
  socket.exists = 0;
}

long winUdpSendNow(const UdpSocket& socket, const void* data, std::size_t length, std::uint32_t address,
                   std::uint16_t port) {
  const sockaddr_in destination = ipv4(address, port);
  // The socket is non-blocking: a full send buffer fails at once.
  const int sent = ::sendto(handleOf(socket), static_cast<const char*>(data), static_cast<int>(length), 0,
                            reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
  return sent == SOCKET_ERROR ? -1 : sent;
}

long winUdpReceiveWithin(UdpSocket& socket, std::int32_t waitMs, void* buffer, std::size_t capacity,
                         std::uint32_t* sourceAddress) {
  const long first = receiveDatagram(socket, buffer, capacity, sourceAddress);
  if (first != kNothingArrived || waitMs <= 0) return first;
  const std::int64_t deadline = monotonicNow() + std::int64_t{waitMs} * kNanosecondsPerMs;
  for (;;) {
    const std::int64_t left = deadline - monotonicNow();
    if (left <= 0) return kNothingArrived;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handleOf(socket), &readable);
    const std::int64_t leftUs = (left + 999) / 1000;
    timeval wait{static_cast<long>(leftUs / 1000000), static_cast<long>(leftUs % 1000000)};
    const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
    if (ready == SOCKET_ERROR) return kNothingArrived;
    // select may end a little before its time-out: the loop waits out the rest.
    if (ready == 0) continue;
    const long got = receiveDatagram(socket, buffer, capacity, sourceAddress);
    if (got != kNothingArrived) return got;
  }
}

long winUdpWaitReadable(UdpSocket* const* sockets, std::size_t count, std::int32_t waitMs, std::uint8_t* readable) {
  if (count > kMaxWaitSockets) return -1;
  WSAPOLLFD watch[kMaxWaitSockets];
  for (std::size_t i = 0; i < count; ++i) watch[i] = WSAPOLLFD{handleOf(*sockets[i]), POLLRDNORM, 0};
  const int ready = ::WSAPoll(watch, static_cast<ULONG>(count), waitMs < 0 ? -1 : waitMs);
  if (ready == SOCKET_ERROR) return -1;
  long found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    readable[i] = ready > 0 && (watch[i].revents & (POLLRDNORM | POLLERR)) != 0 ? 1 : 0;
    found += readable[i];
  }
  return found;
}

std::int64_t winMonotonicNs() { return monotonicNow(); }

bool winUdpLocalEndpoint(const UdpSocket& socket, std::uint32_t peer, std::uint32_t* address, std::uint16_t* port) {
  sockaddr_in local{};
  int length = sizeof local;
  if (::getsockname(handleOf(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  *port = ntohs(local.sin_port);
  *address = local.sin_addr.s_addr;
  if (*address != INADDR_ANY) return true;
  // Connecting a datagram socket only chooses the route; nothing is sent.
  const SOCKET probe = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (probe == INVALID_SOCKET) return false;
  const sockaddr_in remote = ipv4(peer, 9);
  sockaddr_in chosen{};
  length = sizeof chosen;
  const bool found = ::connect(probe, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&chosen), &length) == 0;
  ::closesocket(probe);
  if (found) *address = chosen.sin_addr.s_addr;
  return found;
}

constexpr PlatformCalls kWinsockCalls{&winUdpOpen,     &winUdpBind,          &winUdpClose,
                                      &winUdpSendNow, &winUdpReceiveWithin, &winMonotonicNs,
                                      &winUdpLocalEndpoint, &winUdpWaitReadable};

// One number of an address in C notation (0x hex, 0 octal, else decimal);
// false when there is no digit or it does not fit 32 bits.
bool parseNumber(const char*& text, std::uint32_t& value) {
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  } else if (text[0] == '0') {
    base = 8;
  }
  std::uint64_t number = 0;
  const char* start = text;
  for (;; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    int digit = -1;
    if (std::isdigit(c)) digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = std::tolower(c) - 'a' + 10;
    if (digit < 0 || digit >= base) break;
    number = number * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (number > 0xFFFFFFFFull) return false;
  }
  // "0x" alone counts as 0, as in the classic parser.
  if (text == start && base != 16) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

}  // namespace

const PlatformCalls& systemCalls() { return kWinsockCalls; }

bool socketsStart(std::uint16_t requestedVersion, std::uint16_t* grantedVersion) {
  // Winsock takes the version with the major number in the low byte.
  const WORD asked = static_cast<WORD>(((requestedVersion & 0xFF) << 8) | (requestedVersion >> 8));
  WSADATA data{};
  if (WSAStartup(asked, &data) != 0) return false;
  const std::uint16_t granted = static_cast<std::uint16_t>((LOBYTE(data.wVersion) << 8) | HIBYTE(data.wVersion));
  if (grantedVersion) *grantedVersion = granted;
  // Winsock 2 and later leave the socket count unset: there is no number to check.
  reportedMaxSockets = (granted >> 8) < 2 ? static_cast<long>(data.iMaxSockets) : 0;
  return true;
}

void socketsStop() { WSACleanup(); }

long socketCapacity() { return reportedMaxSockets > 0 ? reportedMaxSockets : -1; }

bool parseIpv4(const char* text, std::uint32_t* address) {
  if (text == nullptr) {
    *address = 0;
    return true;
  }
  // The classic parser's forms: one to four numbers, the last filling the
  // bytes that are left ("0", "10.1", "127.1.2"), ended by the text's end or a blank.
  std::uint32_t parts[4] = {};
  int count = 0;
  const char* at = text;
  for (;;) {
    if (count == 4 || !parseNumber(at, parts[count])) return false;
    ++count;
    if (*at != '.') break;
    ++at;
  }
  if (*at != '\0' && !std::isspace(static_cast<unsigned char>(*at))) return false;
  std::uint32_t host = 0;
  const std::uint32_t last = parts[count - 1];
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xFF) return false;
    host |= parts[i] << (24 - 8 * i);
  }
  const std::uint32_t lastLimit = count == 1 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> (8 * (count - 1)));
  if (last > lastLimit) return false;
  host |= last;
  *address = htonl(host);
  return true;
}

bool parseDottedIpv4(const char* text, std::uint32_t* address) {
  if (text == nullptr) return false;
  // Exactly four decimal numbers 0..255 without leading zeros.
  std::uint32_t host = 0;
  const char* at = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *at++ != '.') return false;
    if (!std::isdigit(static_cast<unsigned char>(*at))) return false;
    if (at[0] == '0' && std::isdigit(static_cast<unsigned char>(at[1]))) return false;
    std::uint32_t number = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*at))) {
      number = number * 10 + static_cast<std::uint32_t>(*at++ - '0');
      if (++digits > 3) return false;
    }
    if (number > 255) return false;
    host = (host << 8) | number;
  }
  if (*at != '\0') return false;
  *address = htonl(host);
  return true;
}

}  // namespace q77::platform
