/*
 * Works out a channel's conversion count from elapsed time instead of ticking: callers pass in
 * now, and the count is a base, before_, plus what the rate yields since since_. A new mode zeroes
 * the base, a stall change folds the running count into it, and a restart clears the start time
 * until settle() supplies one. Load and bridge output are two views of one source, each derived
 * from the other through the cell's data.
 */
#include "bridge_channel.h"

#include <algorithm>

namespace q7700sim {

namespace {

constexpr double kFastestHz = 3520.0;
constexpr std::uint64_t kFastestPerSecond = 3520;
constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr unsigned kSlowestCode = 10;  // 3520 / 2^9 = 6.875 Hz

// The divider of the fastest rate: 2^(code - 1); 0 for a stopped channel.
std::uint64_t dividerOfMode(std::uint32_t mode) {
  // 0xA0F80000 >> 20 is 0xA0F, so its code is 15; the clamp makes that 10 and the divider 2^9 =
  // 512.
  const unsigned code = (mode >> 20) & 0x0F;
  if (code == 0) return 0;
  return std::uint64_t{1} << (std::min(code, kSlowestCode) - 1);
}

}  // namespace

double BridgeChannel::rateOfMode(std::uint32_t mode) {
  const std::uint64_t divider = dividerOfMode(mode);
  return divider == 0 ? 0.0 : kFastestHz / static_cast<double>(divider);
}

void BridgeChannel::setLoad(double load) {
  loadIsSource_ = true;
  load_ = load;
}

void BridgeChannel::setBridge(double mvPerV) {
  loadIsSource_ = false;
  bridge_ = mvPerV;
}

double BridgeChannel::bridgeMvPerV() const {
  if (!loadIsSource_) return bridge_;
  // With the default cell a load of 50 gives 0 + 2.0 * 50 / 100 = 1.0 mV/V.
  return cell_.zeroOffsetMvPerV + cell_.sensitivityMvPerV * load_ / cell_.ratedLoad;
}

double BridgeChannel::load() const {
  if (loadIsSource_) return load_;
  return (bridge_ - cell_.zeroOffsetMvPerV) * cell_.ratedLoad / cell_.sensitivityMvPerV;
}

void BridgeChannel::setMode(std::uint32_t mode, std::chrono::nanoseconds now) {
  mode_ = mode;
  since_ = now;
  before_ = 0;
  ++run_;
}

void BridgeChannel::setPowerOnMode(std::uint32_t mode, std::chrono::nanoseconds now) {
  powerOnMode_ = mode;
  setMode(mode, now);
}

void BridgeChannel::setStalled(bool stalled, std::chrono::nanoseconds now) {
  // Must come before the flag changes: conversions() reads stalled_, so the time up to now has to
  // be counted under the old state.
  rebase(now);
  stalled_ = stalled;
}

void BridgeChannel::restart() {
  mode_ = powerOnMode_;
  since_.reset();
  before_ = 0;
  ++run_;
}

void BridgeChannel::settle(std::chrono::nanoseconds now) {
  if (!since_) since_ = now;
}

void BridgeChannel::rebase(std::chrono::nanoseconds now) {
  if (!since_) return;
  before_ = conversions(now);
  since_ = now;
}

std::uint64_t BridgeChannel::conversions(std::chrono::nanoseconds now) const {
  const std::uint64_t divider = stalled_ ? 0 : dividerOfMode(mode_);
  if (!since_ || divider == 0 || now <= *since_) return before_;
  // Conversion k ends exactly k * divider / 3520 s after the start. Whole
  // spans of divider seconds first, so that the products stay in 64 bits.
  const auto elapsed = static_cast<std::uint64_t>((now - *since_).count());
  const std::uint64_t span = divider * kNanosecondsPerSecond;
  // With divider 512, one second gives 10^9 * 3520 / (512 * 10^9) = 6 whole conversions.
  return before_ + elapsed / span * kFastestPerSecond + elapsed % span * kFastestPerSecond / span;
}

}  // namespace q7700sim
