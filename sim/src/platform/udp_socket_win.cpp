// The simulator's sockets on Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <string>

#include "udp_socket.h"

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace q7700sim {

namespace {

// Winsock is started once for the process, before the first socket.
struct WinsockStarted {
  WinsockStarted() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Winsock 2.2 would not start");
  }
  ~WinsockStarted() { WSACleanup(); }
};

void startWinsock() { static const WinsockStarted started; }

std::string lastError() { return "Winsock error " + std::to_string(WSAGetLastError()); }

}  // namespace

std::optional<in_addr> parseIpv4(const std::string& dotted) {
  startWinsock();
  in_addr a{};
  if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1) return std::nullopt;
  return a;
}

std::string formatIpv4(in_addr address) {
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address, buf, sizeof buf);
  return buf;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

UdpSocket::UdpSocket(const std::string& address, std::uint16_t port) {
  startWinsock();
  const std::string where = address + ":" + std::to_string(port);
  const std::optional<in_addr> a = parseIpv4(address);
  if (!a) throw std::runtime_error("cannot bind " + where + ": not an IPv4 address");
  const SOCKET handle = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) throw std::runtime_error("cannot bind " + where + ": " + lastError());
  // Socket handles are kernel handles, whose significant bits fit in an int.
  fd_ = OwnedFd(static_cast<int>(handle));
  u_long nonBlocking = 1;
  ::ioctlsocket(handle, FIONBIO, &nonBlocking);
  // A client that went away must not make the next receive fail.
  BOOL reportUnreachable = FALSE;
  DWORD returned = 0;
  (void)WSAIoctl(handle, SIO_UDP_CONNRESET, &reportUnreachable, sizeof reportUnreachable, nullptr, 0, &returned,
                 nullptr, nullptr);
  const int buffer = 1 << 20;
  ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = *a;
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
    throw std::runtime_error("cannot bind " + where + ": " + lastError());
}

void sendDatagram(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to) {
  (void)::sendto(static_cast<SOCKET>(fd), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

long receiveDatagram(int fd, std::span<std::uint8_t> buffer, sockaddr_in& from) {
  for (;;) {
    int fromLength = sizeof from;
    const int got = ::recvfrom(static_cast<SOCKET>(fd), reinterpret_cast<char*>(buffer.data()),
                               static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got != SOCKET_ERROR) return got;
    const int error = WSAGetLastError();
    if (error == WSAEMSGSIZE) return static_cast<long>(buffer.size());
    // An earlier answer's "port unreachable", where it could not be switched off.
    if (error == WSAECONNRESET) continue;
    return -1;
  }
}

sockaddr_in boundEndpoint(int fd) {
  sockaddr_in local{};
  int length = sizeof local;
  if (::getsockname(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0) return sockaddr_in{};
  return local;
}

}  // namespace q7700sim
