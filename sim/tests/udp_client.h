// A raw UDP socket on loopback for talking to the simulator byte for byte.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q7700sim::testing {

using Bytes = std::vector<std::uint8_t>;

struct Datagram {
  Bytes bytes;
  std::string fromAddress;
  std::uint16_t fromPort = 0;
};

class UdpClient {
 public:
  // Bound to localAddress on a free port.
  explicit UdpClient(const std::string& localAddress = "127.0.0.1");
  ~UdpClient();
  UdpClient(const UdpClient&) = delete;
  UdpClient& operator=(const UdpClient&) = delete;

  std::uint16_t port() const { return port_; }
  void send(const std::string& address, std::uint16_t port, const Bytes& bytes) const;
  // The next datagram, or nullopt after `wait` without one.
  std::optional<Datagram> receive(std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) const;
  // Sends and waits for one answer.
  std::optional<Bytes> exchange(const std::string& address, const Bytes& bytes,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) const;
  // True when nothing arrives within `wait`.
  bool quietFor(std::chrono::milliseconds wait) const { return !receive(wait).has_value(); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace q7700sim::testing
