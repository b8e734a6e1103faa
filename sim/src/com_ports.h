// The four COM ports of one MM, numbered 1 to 4 like their UDP ports
// 10001..10004.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "com_port.h"
#include "wire.h"

namespace q7700sim {

class ComPorts {
 public:
  static constexpr int kCount = wire::kComPortCount;

  // farSides[0] is COM port 1's; std::runtime_error when a pty cannot be made.
  explicit ComPorts(const std::array<ComFarSide, kCount>& farSides);

  // std::out_of_range for a number outside 1..4.
  ComPort& port(int number);
  const ComPort& port(int number) const;

  // Answers a datagram that arrived on UDP 10000 + number.
  bool handle(int number, std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& answer) {
    return port(number).handle(datagram, answer);
  }

  // Power-up of the MM: every port closed, with its power-on settings.
  void powerOn() {
    for (auto& p : ports_) p->powerOn();
  }

  // One line per port, each ending in a line feed.
  std::string describe() const;

 private:
  std::array<std::unique_ptr<ComPort>, kCount> ports_;
};

}  // namespace q7700sim
