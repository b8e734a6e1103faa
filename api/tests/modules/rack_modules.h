// Rack entries for the library tests: a module of a model at a port.
#pragma once

#include <cstdint>

#include "q7700sim/simulator.h"

namespace q77test {

inline q7700sim::ModuleConfig moduleAt(int port, int model, std::uint16_t firmware = 0x0100) {
  q7700sim::ModuleConfig module;
  module.port = port;
  module.model = model;
  module.firmware = firmware;
  return module;
}

}  // namespace q77test
