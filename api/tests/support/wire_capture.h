// Test support: records every datagram the simulator receives on the MMs'
// frame port (UDP 10000), or on another of their ports, in arrival order.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "q7700sim/simulator.h"

namespace q77test {

class WireCapture {
 public:
  // Installs itself as the simulator's observer; the destructor removes it.
  explicit WireCapture(q7700sim::Simulator& simulator, std::uint16_t localPort = 10000);
  ~WireCapture();
  WireCapture(const WireCapture&) = delete;
  WireCapture& operator=(const WireCapture&) = delete;

  std::vector<q7700sim::Bytes> datagrams() const;
  std::size_t count() const;
  void clear();

 private:
  q7700sim::Simulator& simulator_;
  mutable std::mutex mutex_;
  std::vector<q7700sim::Bytes> datagrams_;
};

}  // namespace q77test
