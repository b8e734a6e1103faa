// The network faults of one MM, applied to the answers it would send.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "q7700sim/simulator.h"

namespace q7700sim {

class FaultInjector {
 public:
  explicit FaultInjector(std::uint64_t seed) : random_(seed) {}

  const Faults& faults() const { return faults_; }
  void setFaults(const Faults& faults) { faults_ = faults; }
  // Any fault switched on.
  bool active() const;

  // Keeps the answer the MM just computed as the one a stale answer replays.
  void remember(const Bytes& answer);
  // Turns the answer the MM computed (nullptr: none) into what leaves it.
  std::vector<Outgoing> apply(const Bytes* answer);

 private:
  bool chance(double probability);

  Faults faults_;
  std::mt19937_64 random_;
  Bytes previous_;
  bool havePrevious_ = false;
};

}  // namespace q7700sim
