// A bound, non-blocking IPv4 UDP socket that closes itself.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace q7700sim {

std::optional<in_addr> parseIpv4(const std::string& dotted);
std::string formatIpv4(in_addr address);

// A datagram that cannot leave is lost, as on a real network.
void sendDatagram(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to);
// Reads one datagram without waiting: its length, or -1 when none waits (or on a transient error).
long receiveDatagram(int fd, std::span<std::uint8_t> buffer, sockaddr_in& from);
// The address and port the socket is bound to (zeros when the system cannot say).
sockaddr_in boundEndpoint(int fd);

// A file descriptor (a socket handle on Windows) that closes itself.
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
