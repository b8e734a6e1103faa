// Test support: keeps the simulator's answers on the MMs' frame port back
// until the test lets them go, so that a test can look at the library while
// an exchange is certainly still on the wire (its datagram arrived, its
// answer not yet sent), with no delay standing in for "not yet".
//
// The simulator's thread waits in its answer hook meanwhile, so a rack that
// holds answers answers nothing else either. The wait is bounded: after 10 s
// an answer goes anyway and the test that forgot to let it go fails. Over
// real UDP only: on the fake network the hook runs on the sending thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "q7700sim/simulator.h"

namespace q77test {

class HeldAnswers {
 public:
  // Installs itself as the simulator's answer hook; the destructor lets
  // everything go and removes it.
  explicit HeldAnswers(q7700sim::Simulator& simulator);
  ~HeldAnswers();
  HeldAnswers(const HeldAnswers&) = delete;
  HeldAnswers& operator=(const HeldAnswers&) = delete;

  // Waits up to 10 s until count datagrams have arrived to be answered;
  // false when they did not.
  bool awaitArrivals(std::size_t count);
  // The answers held go out now, and later ones pass at once.
  void release();

 private:
  q7700sim::Simulator& simulator_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t arrivals_ = 0;
  bool released_ = false;
};

}  // namespace q77test
