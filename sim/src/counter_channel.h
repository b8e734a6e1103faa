// One simulated counter channel of a 7762 or 7768: the 32-bit counter, two
// preloads, the mode word, the control register's preload and latch
// triggers, the latch (count and 16-bit timestamp) and the status word,
// counting its inputs as the mode word says. State is brought up to the
// time of each command, read or setting (advance).
#pragma once

#include <cstdint>
#include <string>

#include "counter_inputs.h"

namespace q7700sim {

// The common control a module's channels share: gate time and timestamp unit.
struct CounterCommon {
  std::uint16_t word = 0;
  std::int64_t gateMs() const { return ((word >> 2) + 1) * 2; }
  Nanos timestampUnitNs() const;
};

class CounterChannel {
 public:
  // Status word bits.
  static constexpr std::uint16_t kCounting = 0x0001;        // the counter counts
  static constexpr std::uint16_t kAwaitingEnable = 0x0002;  // waits for the count-enable trigger
  static constexpr std::uint16_t kOutputActive = 0x0004;    // the channel's output, polarity applied
  static constexpr std::uint16_t kIndexActive = 0x0008;     // X at its active level
  static constexpr std::uint16_t kLatched = 0x0010;         // a latch since the last status read
  static constexpr std::uint16_t kCountingDown = 0x0020;

  explicit CounterChannel(const CounterCommon& common) : common_(common) {}

  void advance(Nanos now);
  void setMode(std::uint16_t mode, Nanos now);
  void setControl(std::uint8_t bits, Nanos now);
  void setPreload(int index, std::uint32_t value, Nanos now);
  // The status word; reading it clears kLatched.
  std::uint16_t takeStatus(Nanos now);
  std::uint16_t status(Nanos now);
  std::uint32_t latchedCount() const { return latchedCount_; }
  std::uint16_t latchedTimestamp() const { return latchedStamp_; }
  std::uint32_t count() const { return count_; }
  std::uint16_t mode() const { return mode_; }
  std::uint32_t preload(int index) const { return preload_[index]; }
  void reset();

  InputSource& input() { return input_; }
  const InputSource& input() const { return input_; }
  std::string describe(Nanos now);

 private:
  int clockMode() const { return (mode_ >> 4) & 7; }
  int disableTrigger() const { return (mode_ >> 2) & 3; }
  int preloadTrigger() const { return (mode_ >> 10) & 3; }
  bool enableAtX() const { return (mode_ >> 8) & 1; }
  bool latchAtX() const { return (mode_ >> 9) & 1; }
  bool indexActiveLow() const { return (mode_ >> 12) & 1; }
  bool internalIndex() const { return mode_ & 1; }
  bool preloadBoth() const { return (mode_ >> 1) & 1; }
  int outputMode() const { return (mode_ >> 13) & 3; }
  bool outputActiveLow() const { return (mode_ >> 7) & 1; }
  // The generator modes count down to zero; every other mode counts up
  // (quadrature modes: up forward, down in reverse).
  bool countsDown() const;

  // X as wired (or the gate-time generator), and its leading and trailing edges after the polarity.
  EdgeStream rawRiseX() const;
  EdgeStream rawFallX() const;
  EdgeStream leadingX() const;
  EdgeStream trailingX() const;
  // Moves time_ towards now in closed form where X's edges can be skipped;
  // false when the next edge must be stepped.
  bool skipAhead(const EdgeStream& leading, const EdgeStream& trailing, Nanos now);
  // How often a count-down from a load at X meets zero before the next: in
  // no cycle, exactly once in every cycle, or not alike in all cycles.
  enum class Zeros { none, one, varies };
  Zeros zerosPerCycle(const EdgeStream& leading, const EdgeStream& trailing) const;
  // Counts the inputs over (from, to] without X events.
  void count(Nanos from, Nanos to);
  void countDown(std::int64_t steps);
  void skipReloadCycles(std::int64_t& steps);
  std::int64_t sourceEdges(Nanos from, Nanos to) const;
  void atZero();
  void loadPreload();
  void latch(Nanos at);
  bool outputActive() const;

  const CounterCommon& common_;
  InputSource input_;
  std::uint16_t mode_ = 0;
  std::uint32_t preload_[2] = {0, 0};
  std::uint32_t count_ = 0;
  bool counting_ = true;
  bool awaitingEnable_ = false;
  int nextPreload_ = 0;
  bool toggled_ = false;
  bool rolledOver_ = false;
  std::uint32_t latchedCount_ = 0;
  std::uint16_t latchedStamp_ = 0;
  bool latchedSinceRead_ = false;
  bool synced_ = false;
  Nanos time_ = 0;
  Nanos xLoadAt_ = -1;  // time_ when X's leading edge last loaded a preload; -1 after a command
};

}  // namespace q7700sim
