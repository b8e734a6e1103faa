// Test support: replaces what the simulated 7746 at one port answers to its
// read-values command (sample words and conversion counters) with scripted
// values, so a test can hand the library any word or counter sequence.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "q7700sim/simulator.h"

namespace q77test {

struct ReadValues {
  std::array<std::int32_t, 4> words{};
  std::array<std::uint8_t, 4> counters{};
};

class ReadValuesForger {
 public:
  // Installs itself as the simulator's answer hook; the destructor removes it.
  ReadValuesForger(q7700sim::Simulator& simulator, std::uint8_t port);
  ~ReadValuesForger();
  ReadValuesForger(const ReadValuesForger&) = delete;
  ReadValuesForger& operator=(const ReadValuesForger&) = delete;

  // The next answers, one per read; the last one repeats once they are used up.
  void script(std::vector<ReadValues> answers);
  // Every answer carries words; the counter of each channel moves by one per read, from 1.
  void steady(const std::array<std::int32_t, 4>& words);
  // Read-values answers forged so far.
  std::size_t reads() const;

 private:
  void forge(q7700sim::Bytes& answer);

  q7700sim::Simulator& simulator_;
  std::uint8_t port_;
  mutable std::mutex mutex_;
  std::vector<ReadValues> script_;
  std::size_t next_ = 0;
  bool steady_ = false;
  std::size_t reads_ = 0;
};

}  // namespace q77test
