// What drives a counter channel's inputs A, B and X on the simulator's clock:
// a shaft (quadrature A/B with one index pulse X per revolution, at a speed
// in revolutions per minute and a number of lines per revolution, turning
// forward or in reverse) or a rectangular signal (frequency and duty cycle)
// wired to A and to X. Edges are exact functions of model time, anchored at
// time 0, so any stretch of time can be counted without stepping through it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace q7700sim {

using Nanos = std::int64_t;

// Edges at times (k + phase) * period, k = 0, 1, ..., with the rate given as
// cycles / (nanoseconds) = perUnit / unitNs and phase in millionths of a cycle.
struct EdgeStream {
  std::int64_t perUnit = 0;  // cycles per unitNs; 0: no edges at all
  std::int64_t unitNs = 1;
  std::int64_t phasePpm = 0;  // 0 .. 999999

  bool exists() const { return perUnit > 0; }
  // Edges at or before t (t >= 0).
  std::int64_t upTo(Nanos t) const;
  // The first edge strictly after t; nullopt when there are none.
  std::optional<Nanos> after(Nanos t) const;
  // The time of edge k (k >= 0, counted from time 0), as after() gives it.
  Nanos at(std::int64_t k) const;
  // The most edges any stretch of span nanoseconds can hold.
  std::int64_t mostIn(Nanos span) const;
};

struct InputSource {
  enum class Kind { None, Shaft, Signal };
  Kind kind = Kind::None;
  double rpm = 0;  // shaft
  std::int64_t lines = 1000;
  bool reverse = false;
  double frequencyHz = 0;  // signal
  double dutyPercent = 50;

  // A key of the source ("source", "rpm", "lines", "direction", "frequency",
  // "duty"); false for a key it does not know, std::invalid_argument for a bad value.
  bool set(const std::string& key, const std::string& value);
  std::string describe() const;

  // Rising and falling edges of A and B (B: shaft only).
  EdgeStream riseA() const;
  EdgeStream fallA() const;
  EdgeStream riseB() const;
  EdgeStream fallB() const;
  // The index input X as wired: its rising and falling edges.
  EdgeStream riseX() const;
  EdgeStream fallX() const;
  bool quadrature() const { return kind == Kind::Shaft; }
};

// The gate-time generator that stands in for X when the mode says "Internal":
// a square wave with the gate time as its period, high for its first half.
EdgeStream gateRise(std::int64_t gateMs);
EdgeStream gateFall(std::int64_t gateMs);

}  // namespace q7700sim
