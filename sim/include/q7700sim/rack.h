// The description of a rack of simulated MMs and their modules, as a rack
// file gives it and the simulator starts from.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "q7700sim/com_port_control.h"

namespace q7700sim {

struct ModuleConfig {
  int port = 0;                  // 0..15
  int model = 0;                 // product ID the module reports, e.g. 7723; any number is allowed
  std::uint16_t firmware = 0x0100;
  std::map<std::string, std::string> settings;  // model settings from the rack file
};

struct MmConfig {
  std::string address;           // dotted IPv4
  std::uint16_t firmware = 0x0105;
  std::uint8_t interlocks = 0;   // bit k = interlock input k (0..4)
  std::chrono::milliseconds resetTime{250};  // silence after an MM reset
  std::vector<ModuleConfig> modules;
  std::array<ComFarSide, 4> comFarSides{};  // COM ports 1..4; loopback unless set
};

struct RackConfig {
  std::vector<MmConfig> mms;
  std::uint64_t seed = 1;        // seeds every random fault
};

// A rack file that cannot be used: what() reads "FILE:LINE: what is wrong".
class RackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

RackConfig loadRackFile(const std::string& path);
RackConfig parseRack(std::string_view tomlText, const std::string& sourceName);

}  // namespace q7700sim
