#include "counter_channel.h"

#include <algorithm>
#include <sstream>

#include "numbers.h"

namespace q7700sim {

namespace {

constexpr Nanos kTickNs = 50;  // the 20 MHz internal clock
// A generator whose toggle carries across preloads at X is stepped edge by
// edge over at most this much before now; longer idle stretches before it are
// counted without X's events.
constexpr Nanos kEventWindowNs = 20'000'000'000;  // above the longest gate time

// The order carries meaning: countsDown() takes the modes up to kQx4 as the quadrature ones.
enum ClockMode { kQx1Rise, kQx1Fall, kQx2, kQx4, kMx1Rise, kMx1Fall, kMx2, kInternalClock };
enum Trigger { kNever = 0, kAtX = 1, kAtZero = 2 };
enum OutputMode { kSignBit, kToggleAtZero, kActiveAtZero, kActiveAtRollover };

}  // namespace

Nanos CounterCommon::timestampUnitNs() const {
  constexpr Nanos kUnits[] = {1'000, 10'000, 100'000, 1'000'000};
  return kUnits[word & 3];
}

bool CounterChannel::countsDown() const {
  if (preloadTrigger() == kAtZero || disableTrigger() == kAtZero) return true;
  return clockMode() <= kQx4 && input_.quadrature() && input_.reverse;
}

EdgeStream CounterChannel::rawRiseX() const { return internalIndex() ? gateRise(common_.gateMs()) : input_.riseX(); }

EdgeStream CounterChannel::rawFallX() const { return internalIndex() ? gateFall(common_.gateMs()) : input_.fallX(); }

EdgeStream CounterChannel::leadingX() const { return indexActiveLow() ? rawFallX() : rawRiseX(); }

EdgeStream CounterChannel::trailingX() const { return indexActiveLow() ? rawRiseX() : rawFallX(); }

std::int64_t CounterChannel::sourceEdges(Nanos from, Nanos to) const {
  const auto edges = [&](const EdgeStream& s) { return s.upTo(to) - s.upTo(from); };
  switch (clockMode()) {
    case kQx1Rise:
    case kMx1Rise:
      return edges(input_.riseA());
    case kQx1Fall:
    case kMx1Fall:
      return edges(input_.fallA());
    case kQx2:
    case kMx2:
      return edges(input_.riseA()) + edges(input_.fallA());
    case kQx4:
      // Without B (a signal) only A's edges count.
      return edges(input_.riseA()) + edges(input_.fallA()) + edges(input_.riseB()) + edges(input_.fallB());
    default:
      // Dividing each end on its own keeps the ticks in step: 0..70 ns gives 1 and 70..100 ns
      // gives 1, together the 2 of 0..100 ns.
      return to / kTickNs - from / kTickNs;
  }
}

void CounterChannel::count(Nanos from, Nanos to) {
  if (!counting_ || to <= from) return;
  const std::int64_t steps = sourceEdges(from, to);
  if (steps == 0) return;
  if (!countsDown()) {
    const std::uint32_t before = count_;
    // Wraps at 32 bits: 0xFFFFFFFE plus 3 steps leaves 1 and sets rolledOver_.
    count_ = static_cast<std::uint32_t>(count_ + static_cast<std::uint64_t>(steps));
    if (static_cast<std::uint64_t>(before) + static_cast<std::uint64_t>(steps) > 0xFFFFFFFFull) rolledOver_ = true;
    return;
  }
  countDown(steps);
}

// Jumps from zero to zero instead of step by step. With preload 5 reloaded at zero, a count of 5
// and 12 steps: 5 reach zero, 5 more reach it again, and the last 2 leave 3.
void CounterChannel::countDown(std::int64_t steps) {
  while (steps > 0 && counting_) {
    if (count_ == 0) {
      if (preloadTrigger() == kAtZero) {
        loadPreload();
        if (count_ == 0) return;  // reloaded with 0: it rests at zero
        continue;
      }
      // Down through zero: the count wraps.
      count_ = 0xFFFFFFFF;
      rolledOver_ = true;
      --steps;
      continue;
    }
    if (steps < static_cast<std::int64_t>(count_)) {
      count_ -= static_cast<std::uint32_t>(steps);
      return;
    }
    steps -= count_;
    count_ = 0;
    atZero();
    skipReloadCycles(steps);
  }
}

void CounterChannel::skipReloadCycles(std::int64_t& steps) {
  // Just reloaded at zero: the same cycle repeats until the steps run out. A
  // cycle is preload 0 (one zero, one toggle) or both preloads (two zeros).
  if (preloadTrigger() != kAtZero || count_ == 0 || preload_[0] == 0) return;
  if (preloadBoth() && preload_[1] == 0) return;
  const std::int64_t cycle = preloadBoth() ? std::int64_t{preload_[0]} + preload_[1] : std::int64_t{preload_[0]};
  if (steps <= 2 * cycle) return;
  // Leaves at least one whole cycle for the loop in countDown(). With preload 5 and 52 steps,
  // cycles is 9, 45 steps are skipped and 7 remain; 9 skipped zeros are an odd number, so toggled_
  // flips.
  const std::int64_t cycles = steps / cycle - 1;
  steps -= cycles * cycle;
  if (!preloadBoth() && cycles % 2 != 0) toggled_ = !toggled_;
}

void CounterChannel::atZero() {
  toggled_ = !toggled_;
  // Stop first, reload second: with both triggers at zero, loadPreload() starts the counter again.
  if (disableTrigger() == kAtZero) counting_ = false;
  if (preloadTrigger() == kAtZero) loadPreload();
}

void CounterChannel::loadPreload() {
  count_ = preload_[preloadBoth() ? nextPreload_ : 0];
  nextPreload_ = preloadBoth() ? 1 - nextPreload_ : 0;
  rolledOver_ = false;
  // A preload restarts a counter that a disable trigger stopped.
  if (!awaitingEnable_) counting_ = true;
}

void CounterChannel::latch(Nanos at) {
  latchedCount_ = count_;
  // The stamp wraps at 16 bits: 70 ms in units of 1000 ns is 70000, stored as 4464.
  latchedStamp_ = static_cast<std::uint16_t>((at / common_.timestampUnitNs()) & 0xFFFF);
  latchedSinceRead_ = true;
}

bool CounterChannel::skipAhead(const EdgeStream& leading, const EdgeStream& trailing, Nanos now) {
  // Until the enable trigger has come, every trailing edge of X matters.
  if (awaitingEnable_) return false;
  const std::int64_t done = leading.upTo(time_);
  const std::int64_t due = leading.upTo(now);
  if (preloadTrigger() != kAtX) {
    // A running counter that X's trailing edge stops: that one edge matters.
    if (disableTrigger() == kAtX && counting_) return false;
    // From here X only latches, and only its last leading edge shows.
    if (latchAtX() && due > done) {
      const Nanos last = leading.at(due - 1);
      count(time_, last);
      latch(last);
      time_ = last;
    }
    count(time_, now);
    time_ = now;
    return true;
  }
  // Every leading edge loads a preload and starts the counter, so the state
  // after a load is known without the cycle before it, but for the toggle
  // of a count-down that reaches zero. From a load at X, jump to the load at
  // the last leading edge but one, and let the last cycle run edge by edge.
  if (xLoadAt_ != time_ || due - done < 3) return false;
  const std::int64_t loads = due - 1 - done;  // at edges done .. due - 2, each ending one cycle
  if (countsDown()) {
    switch (zerosPerCycle(leading, trailing)) {
      case Zeros::none: break;
      case Zeros::one:
        if (loads % 2 != 0) toggled_ = !toggled_;
        break;
      case Zeros::varies: return false;
    }
  }
  if (preloadBoth()) {
    count_ = preload_[(nextPreload_ + loads - 1) % 2];
    nextPreload_ = static_cast<int>((nextPreload_ + loads) % 2);
  } else {
    count_ = preload_[0];
  }
  rolledOver_ = false;
  counting_ = true;
  time_ = xLoadAt_ = leading.at(due - 2);
  return true;
}

CounterChannel::Zeros CounterChannel::zerosPerCycle(const EdgeStream& leading, const EdgeStream& trailing) const {
  // A cycle counts from a load at X to the next one, or to X's trailing edge
  // when that stops the counter; its length in whole nanoseconds varies by
  // one either way with the rounding of the edges.
  const Nanos start = leading.at(1);
  Nanos span = leading.at(2) - start;
  if (disableTrigger() == kAtX) {
    const std::optional<Nanos> stop = trailing.after(start);
    if (stop && *stop - start < span) span = *stop - start;
  }
  const Nanos shortest = std::max<Nanos>(0, span - 1), longest = span + 1;
  const auto edges = [&](const EdgeStream& e, bool least) {
    if (!e.exists()) return std::int64_t{0};
    return least ? std::max<std::int64_t>(0, e.mostIn(shortest) - 1) : e.mostIn(longest);
  };
  std::int64_t fewest = 0, most = 0;
  const auto add = [&](const EdgeStream& e) {
    fewest += edges(e, true);
    most += edges(e, false);
  };
  switch (clockMode()) {
    case kQx1Rise:
    case kMx1Rise:
      add(input_.riseA());
      break;
    case kQx1Fall:
    case kMx1Fall:
      add(input_.fallA());
      break;
    case kQx2:
    case kMx2:
      add(input_.riseA());
      add(input_.fallA());
      break;
    case kQx4:
      add(input_.riseA());
      add(input_.fallA());
      add(input_.riseB());
      add(input_.fallB());
      break;
    default:
      fewest = shortest / kTickNs;
      most = longest / kTickNs + 1;
      break;
  }
  // From preload P down: zero after P steps, again after 2^32 more (unless
  // the zero stops it); a preload of 0 wraps first and meets zero at 2^32.
  constexpr std::int64_t kWrap = std::int64_t{1} << 32;
  bool allNone = true, allOne = true;
  for (int p = 0; p < (preloadBoth() ? 2 : 1); ++p) {
    const std::int64_t first = preload_[p] == 0 ? kWrap : std::int64_t{preload_[p]};
    if (most >= first) allNone = false;
    const bool second = disableTrigger() != kAtZero && most >= first + kWrap;
    if (preload_[p] == 0 || fewest < first || second) allOne = false;
  }
  if (allNone) return Zeros::none;
  return allOne ? Zeros::one : Zeros::varies;
}

void CounterChannel::advance(Nanos now) {
  if (!synced_) {
    synced_ = true;
    time_ = now;
    return;
  }
  if (now <= time_) return;
  const bool xUsed = latchAtX() || preloadTrigger() == kAtX || enableAtX() || disableTrigger() == kAtX;
  if (!xUsed) {
    count(time_, now);
    time_ = now;
    return;
  }
  const EdgeStream leading = leadingX(), trailing = trailingX();
  while (time_ < now) {
    if (skipAhead(leading, trailing, now)) continue;
    // Stepped over a long stretch only by a generator whose cycles do not all
    // reach zero alike: counted without X's events but for the last part.
    if (now - time_ > kEventWindowNs) {
      count(time_, now - kEventWindowNs);
      time_ = now - kEventWindowNs;
    }
    Nanos next = now;
    const std::optional<Nanos> lead = leading.after(time_);
    const std::optional<Nanos> trail = trailing.after(time_);
    if (lead && *lead < next) next = *lead;
    if (trail && *trail < next) next = *trail;
    count(time_, next);
    time_ = next;
    if (trail && *trail == next) {
      if (awaitingEnable_ && enableAtX()) {
        awaitingEnable_ = false;
        counting_ = true;
      } else if (disableTrigger() == kAtX) {
        counting_ = false;
      }
    }
    if (lead && *lead == next) {
      if (latchAtX()) latch(next);
      if (preloadTrigger() == kAtX) {
        loadPreload();
        xLoadAt_ = next;
      }
    }
  }
}

void CounterChannel::setMode(std::uint16_t mode, Nanos now) {
  advance(now);
  mode_ = mode;
  xLoadAt_ = -1;
  nextPreload_ = 0;
  awaitingEnable_ = enableAtX();
  counting_ = !awaitingEnable_;
}

void CounterChannel::setControl(std::uint8_t bits, Nanos now) {
  advance(now);
  if (bits & 0x01) {
    nextPreload_ = 0;
    loadPreload();
    xLoadAt_ = -1;
  }
  if (bits & 0x02) latch(now);
}

void CounterChannel::setPreload(int index, std::uint32_t value, Nanos now) {
  advance(now);
  preload_[index] = value;
  xLoadAt_ = -1;
}

bool CounterChannel::outputActive() const {
  bool active = false;
  switch (outputMode()) {
    case kSignBit:
      active = (count_ >> 31) & 1;
      break;
    case kToggleAtZero:
      active = toggled_;
      break;
    case kActiveAtZero:
      active = count_ == 0;
      break;
    case kActiveAtRollover:
      active = rolledOver_;
      break;
  }
  return active != outputActiveLow();
}

std::uint16_t CounterChannel::status(Nanos now) {
  advance(now);
  const bool xHigh = rawFallX().upTo(now) < rawRiseX().upTo(now);
  std::uint16_t s = 0;
  if (counting_) s |= kCounting;
  if (awaitingEnable_) s |= kAwaitingEnable;
  if (outputActive()) s |= kOutputActive;
  if (xHigh != indexActiveLow()) s |= kIndexActive;
  if (latchedSinceRead_) s |= kLatched;
  if (countsDown()) s |= kCountingDown;
  return s;
}

std::uint16_t CounterChannel::takeStatus(Nanos now) {
  const std::uint16_t s = status(now);
  // Clears the flag on reading; status() and describe() leave it set.
  latchedSinceRead_ = false;
  return s;
}

void CounterChannel::reset() {
  mode_ = 0;
  xLoadAt_ = -1;
  preload_[0] = preload_[1] = 0;
  count_ = 0;
  counting_ = true;
  awaitingEnable_ = false;
  nextPreload_ = 0;
  toggled_ = rolledOver_ = latchedSinceRead_ = false;
  latchedCount_ = 0;
  latchedStamp_ = 0;
}

std::string CounterChannel::describe(Nanos now) {
  const std::uint16_t s = status(now);
  std::ostringstream out;
  out << "mode 0x" << std::hex << mode_ << std::dec << ", count " << count_ << ", latched " << latchedCount_ << " @"
      << latchedStamp_ << ", preloads " << preload_[0] << "/" << preload_[1] << ", status 0x" << std::hex << s
      << std::dec << ", " << input_.describe();
  return out.str();
}

}  // namespace q7700sim
