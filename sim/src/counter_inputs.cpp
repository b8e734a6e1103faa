#include "counter_inputs.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "numbers.h"

namespace q7700sim {

namespace {

__extension__ typedef __int128 Wide;  // products of a time and a rate overflow 64 bits
constexpr std::int64_t kPpm = 1'000'000;
// Rates are kept in thousandths (of a revolution per minute, of a hertz) so
// that a decimal speed or frequency stays exact enough.
constexpr std::int64_t kMilli = 1000;
constexpr std::int64_t kNsPerMinute = 60'000'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Division in C++ truncates toward zero, which would turn a time just before the first edge into
// edge 0. Rounding down gives -1 there, as upTo needs.
Wide floorDiv(Wide a, Wide b) {
  Wide q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

Wide ceilDiv(Wide a, Wide b) { return -floorDiv(-a, b); }

double number(const std::string& key, const std::string& value, double low, double high) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole text must be consumed, so "12x" is refused. The range test is negated so that NaN,
  // for which both comparisons are false, is refused too.
  if (used != value.size() || !(v >= low && v <= high)) {
    std::ostringstream s;
    s << key << " must be a number from " << low << " to " << high << ", not '" << value << "'";
    throw std::invalid_argument(s.str());
  }
  return v;
}

// The modulo wraps a phase of a full cycle or more back into 0 .. 999999. A rate that rounds to 0
// gives a stream without edges.
EdgeStream stream(std::int64_t perUnit, std::int64_t unitNs, std::int64_t phasePpm) {
  return EdgeStream{perUnit, unitNs, phasePpm % kPpm};
}

}  // namespace

// k is the index of the last edge reached, so the count is k + 1. With a 2 ms period and phase
// 500000, t = 999999 gives k = -1 and no edges, while t = 1000000 gives k = 0 and one edge. An
// edge at time 0 counts for t = 0.
std::int64_t EdgeStream::upTo(Nanos t) const {
  if (!exists()) return 0;
  // Edge k is at or before t when (k * 1e6 + phase) * unitNs <= t * perUnit * 1e6.
  const Wide k = floorDiv(Wide(t) * perUnit * kPpm - Wide(phasePpm) * unitNs, Wide(unitNs) * kPpm);
  return k < 0 ? 0 : static_cast<std::int64_t>(k + 1);
}

std::optional<Nanos> EdgeStream::after(Nanos t) const {
  if (!exists()) return std::nullopt;
  // Edge upTo(t) lies strictly after t, and so does its time rounded up.
  return at(upTo(t));
}

Nanos EdgeStream::at(std::int64_t k) const {
  return static_cast<Nanos>(ceilDiv((Wide(k) * kPpm + phasePpm) * unitNs, Wide(perUnit) * kPpm));
}

std::int64_t EdgeStream::mostIn(Nanos span) const {
  if (!exists()) return 0;
  return static_cast<std::int64_t>(floorDiv(Wide(span) * perUnit, Wide(unitNs))) + 1;
}

bool InputSource::set(const std::string& key, const std::string& value) {
  if (key == "source") {
    if (value == "none")
      kind = Kind::None;
    else if (value == "shaft")
      kind = Kind::Shaft;
    else if (value == "signal")
      kind = Kind::Signal;
    else
      throw std::invalid_argument("source must be none, shaft or signal, not '" + value + "'");
  } else if (key == "rpm") {
    rpm = number(key, value, 0, 1e6);
  } else if (key == "lines") {
    // A fraction is cut off. The lower limit of 1 matters because fallX divides by lines.
    lines = static_cast<std::int64_t>(number(key, value, 1, 1e6));
  } else if (key == "direction") {
    if (value != "forward" && value != "reverse")
      throw std::invalid_argument("direction must be forward or reverse, not '" + value + "'");
    reverse = value == "reverse";
  } else if (key == "frequency") {
    frequencyHz = number(key, value, 0, 1e6);
  } else if (key == "duty") {
    dutyPercent = number(key, value, 0, 100);
  } else {
    return false;
  }
  return true;
}

std::string InputSource::describe() const {
  std::ostringstream s;
  switch (kind) {
    case Kind::None:
      s << "no input";
      break;
    case Kind::Shaft:
      s << "shaft " << rpm << " rpm, " << lines << " lines, " << (reverse ? "reverse" : "forward");
      break;
    case Kind::Signal:
      s << "signal " << frequencyHz << " Hz, duty " << dutyPercent << " %";
      break;
  }
  return s.str();
}

namespace {

struct Rate {
  std::int64_t perUnit;
  std::int64_t unitNs;
};

Rate lineRate(const InputSource& s) { return {std::llround(s.rpm * kMilli) * s.lines, kNsPerMinute * kMilli}; }

Rate signalRate(const InputSource& s) { return {std::llround(s.frequencyHz * kMilli), kNsPerSecond * kMilli}; }

// 25 % becomes 250000. A full 100 % is held at 999999, since stream would wrap 1000000 to phase 0,
// onto the rising edge.
std::int64_t dutyPpm(const InputSource& s) {
  const auto ppm = std::llround(s.dutyPercent * 10'000);
  return ppm >= kPpm ? kPpm - 1 : ppm;
}

// Forward: A leads B by a quarter line; reverse: B leads A.
std::int64_t aPhase(const InputSource& s) { return s.reverse ? kPpm / 4 : 0; }
// In reverse, B rises at 0, A at 250000, B falls at 500000 and A at 750000.
std::int64_t bPhase(const InputSource& s) { return s.reverse ? 0 : kPpm / 4; }

}  // namespace

EdgeStream InputSource::riseA() const {
  if (kind == Kind::Shaft) return stream(lineRate(*this).perUnit, lineRate(*this).unitNs, aPhase(*this));
  if (kind == Kind::Signal) return stream(signalRate(*this).perUnit, signalRate(*this).unitNs, 0);
  return {};
}

EdgeStream InputSource::fallA() const {
  if (kind == Kind::Shaft) return stream(lineRate(*this).perUnit, lineRate(*this).unitNs, aPhase(*this) + kPpm / 2);
  if (kind == Kind::Signal) return stream(signalRate(*this).perUnit, signalRate(*this).unitNs, dutyPpm(*this));
  return {};
}

EdgeStream InputSource::riseB() const {
  if (kind != Kind::Shaft) return {};
  return stream(lineRate(*this).perUnit, lineRate(*this).unitNs, bPhase(*this));
}

EdgeStream InputSource::fallB() const {
  if (kind != Kind::Shaft) return {};
  return stream(lineRate(*this).perUnit, lineRate(*this).unitNs, bPhase(*this) + kPpm / 2);
}

EdgeStream InputSource::riseX() const {
  // The index pulse: once per revolution, a quarter line wide.
  if (kind == Kind::Shaft) return stream(std::llround(rpm * kMilli), kNsPerMinute * kMilli, 0);
  return riseA();
}

EdgeStream InputSource::fallX() const {
  if (kind == Kind::Shaft) {
    // 1000 lines give a width of 250 millionths of a revolution. Above 250000 lines the division
    // yields 0, and the minimum of 1 keeps the falling edge behind the rising one.
    const std::int64_t width = std::max<std::int64_t>(1, kPpm / (4 * lines));
    return stream(std::llround(rpm * kMilli), kNsPerMinute * kMilli, width);
  }
  return fallA();
}

EdgeStream gateRise(std::int64_t gateMs) { return stream(1, gateMs * 1'000'000, 0); }
EdgeStream gateFall(std::int64_t gateMs) { return stream(1, gateMs * 1'000'000, kPpm / 2); }

}  // namespace q7700sim
