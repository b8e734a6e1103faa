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

}  // namespace q7700sim
