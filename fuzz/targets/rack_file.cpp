// The rack-file reader against arbitrary text: it either refuses the text
// with a RackError (nothing else may escape) or gives a rack whose every MM
// has a dotted address and whose modules sit at distinct ports 0..15.
#include <bitset>
#include <string_view>

#include "fuzz_check.h"
#include "q7700sim/simulator.h"
#include "udp_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  q7700sim::RackConfig rack;
  try {
    rack = q7700sim::parseRack(text, "fuzz.toml");
  } catch (const q7700sim::RackError&) {
    return 0;
  }
  for (const q7700sim::MmConfig& mm : rack.mms) {
    FUZZ_CHECK(q7700sim::parseIpv4(mm.address).has_value());
    std::bitset<16> taken;
    for (const q7700sim::ModuleConfig& module : mm.modules) {
      FUZZ_CHECK(module.port >= 0 && module.port < 16 && !taken.test(static_cast<std::size_t>(module.port)));
      taken.set(static_cast<std::size_t>(module.port));
    }
  }
  return 0;
}
