// A bound, non-blocking IPv4 UDP socket that closes itself.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace q7700sim {

std::optional<in_addr> parseIpv4(const std::string& dotted);
std::string formatIpv4(in_addr address);

// A datagram that cannot leave is lost, as on a real network.
void sendDatagram(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to);

// A file descriptor that closes itself.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class UdpSocket {
 public:
  UdpSocket() = default;
  // Throws std::runtime_error naming address and port when it cannot bind.
  UdpSocket(const std::string& address, std::uint16_t port);

  int fd() const { return fd_.get(); }
  void sendTo(std::span<const std::uint8_t> bytes, const sockaddr_in& to) const { sendDatagram(fd(), bytes, to); }

 private:
  OwnedFd fd_;
};

}  // namespace q7700sim
