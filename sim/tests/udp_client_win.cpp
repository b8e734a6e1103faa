#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "udp_client.h"

namespace q7700sim::testing {

namespace {

struct WinsockStarted {
  WinsockStarted() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
  }
  ~WinsockStarted() { WSACleanup(); }
};

SOCKET handle(int fd) { return static_cast<SOCKET>(fd); }

}  // namespace

UdpClient::UdpClient(const std::string& localAddress) {
  static const WinsockStarted started;
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket");
  fd_ = static_cast<int>(s);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, localAddress.c_str(), &sa.sin_addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("bind " + localAddress);
  int len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

UdpClient::~UdpClient() { ::closesocket(handle(fd_)); }

void UdpClient::send(const std::string& address, std::uint16_t port, const Bytes& bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  ::sendto(handle(fd_), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Datagram> UdpClient::receive(std::chrono::milliseconds wait) const {
  WSAPOLLFD p{handle(fd_), POLLRDNORM, 0};
  if (::WSAPoll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  std::uint8_t buffer[65536];
  sockaddr_in from{};
  int len = sizeof from;
  const int got = ::recvfrom(handle(fd_), reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                             reinterpret_cast<sockaddr*>(&from), &len);
  if (got < 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return Datagram{Bytes(buffer, buffer + got), text, ntohs(from.sin_port)};
}

std::optional<Bytes> UdpClient::exchange(const std::string& address, const Bytes& bytes,
                                         std::chrono::milliseconds wait) const {
  send(address, 10000, bytes);
  std::optional<Datagram> d = receive(wait);
  if (!d) return std::nullopt;
  return d->bytes;
}

}  // namespace q7700sim::testing
