#include "udp_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace q7700sim {

std::optional<in_addr> parseIpv4(const std::string& dotted) {
  in_addr a{};
  if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1) return std::nullopt;
  return a;
}

std::string formatIpv4(in_addr address) {
  char buf[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &address, buf, sizeof buf);
  return buf;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

UdpSocket::UdpSocket(const std::string& address, std::uint16_t port) {
  const std::string where = address + ":" + std::to_string(port);
  const std::optional<in_addr> a = parseIpv4(address);
  if (!a) throw std::runtime_error("cannot bind " + where + ": not an IPv4 address");
  fd_ = OwnedFd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd_.get() < 0) throw std::runtime_error("cannot bind " + where + ": " + std::strerror(errno));
  // Room for bursts from benchmarks; the kernel caps it at its own limit.
  const int buffer = 1 << 20;
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr = *a;
  if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0)
    throw std::runtime_error("cannot bind " + where + ": " + std::strerror(errno));
}

void sendDatagram(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to) {
  (void)::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

long receiveDatagram(int fd, std::span<std::uint8_t> buffer, sockaddr_in& from) {
  socklen_t fromLength = sizeof from;
  const ssize_t got =
      ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
  return got < 0 ? -1 : static_cast<long>(got);
}

sockaddr_in boundEndpoint(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return sockaddr_in{};
  return local;
}

}  // namespace q7700sim
