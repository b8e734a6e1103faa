#include "udp_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace q7700sim::testing {

UdpClient::UdpClient(const std::string& localAddress) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, localAddress.c_str(), &sa.sin_addr);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw std::runtime_error("bind " + localAddress);
  socklen_t len = sizeof sa;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

UdpClient::~UdpClient() { ::close(fd_); }

void UdpClient::send(const std::string& address, std::uint16_t port, const Bytes& bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::optional<Datagram> UdpClient::receive(std::chrono::milliseconds wait) const {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  std::uint8_t buffer[65536];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (got < 0) return std::nullopt;
  char text[INET_ADDRSTRLEN];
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
