// One bridge input of the 7746: what is wired to it (a load cell under a
// load, or a bridge output given directly in mV/V), the conversion rate its
// mode word selects, and how many conversions it has made on the simulator's
// clock. Conversions are counted from the moment the mode was set, so the
// counter and the noise of each conversion are functions of time alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace q7700sim {

struct LoadCell {
  double sensitivityMvPerV = 2.0;  // bridge output at rated load
  double ratedLoad = 100.0;        // in the user's unit (kg, N, ...)
  double zeroOffsetMvPerV = 0.0;   // bridge output with no load
};

class BridgeChannel {
 public:
  // Bits 20..23 of a mode word: 0 stops the channel, 1..10 give
  // 3520 Hz / 2^(code - 1), 11..15 the slowest rate, 6.875 Hz.
  static double rateOfMode(std::uint32_t mode);
  static constexpr std::uint32_t kPowerOnMode = 0xA0F80000;  // 6.875 Hz

  LoadCell& cell() { return cell_; }
  const LoadCell& cell() const { return cell_; }

  // The load cell is the source, under load.
  void setLoad(double load);
  // The bridge output itself is the source.
  void setBridge(double mvPerV);
  double bridgeMvPerV() const;
  // The load on the cell (with a bridge output as source: the load that gives it).
  double load() const;

  // A new mode restarts the conversions: the counter starts again at 0.
  void setMode(std::uint32_t mode, std::chrono::nanoseconds now);
  std::uint32_t mode() const { return mode_; }
  double rateHz() const { return stalled_ ? 0.0 : rateOfMode(mode_); }
  // The power-on mode (a rack setting); applied at once and at every reset.
  void setPowerOnMode(std::uint32_t mode, std::chrono::nanoseconds now);
  // A stalled channel makes no conversions and keeps its counter.
  void setStalled(bool stalled, std::chrono::nanoseconds now);
  bool stalled() const { return stalled_; }

  // Back to the power-on mode with the counter at 0. The reset has no time;
  // the conversions start again at the next settle().
  void restart();
  // Fixes the start of the conversions after a restart at now.
  void settle(std::chrono::nanoseconds now);

  // Conversions since the mode was set; the counter is this modulo 256.
  std::uint64_t conversions(std::chrono::nanoseconds now) const;
  // Each setMode or restart begins a new run, so that its noise is fresh.
  std::uint64_t run() const { return run_; }

 private:
  // Keeps the conversions made so far and continues from now at the present rate.
  void rebase(std::chrono::nanoseconds now);

  LoadCell cell_;
  bool loadIsSource_ = true;
  double load_ = 0.0;
  double bridge_ = 0.0;
  std::uint32_t powerOnMode_ = kPowerOnMode;
  std::uint32_t mode_ = kPowerOnMode;
  bool stalled_ = false;
  std::optional<std::chrono::nanoseconds> since_;  // unset: not yet settled after a restart
  std::uint64_t before_ = 0;                        // conversions made before since_
  std::uint64_t run_ = 0;
};

}  // namespace q7700sim
