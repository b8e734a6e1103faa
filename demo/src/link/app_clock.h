// The application's own sense of time: when a silent MM is asked again, and
// whatever else the application schedules itself. The steady clock in the
// application; a test sets a clock it moves by hand, so that waits of
// seconds pass in no time.
#pragma once

#include <chrono>

class AppClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~AppClock() = default;
  virtual time_point now() const = 0;

  // The steady clock; lives as long as the program.
  static const AppClock& steady();
};

// A clock that moves only when told to, for tests.
class ManualClock : public AppClock {
 public:
  time_point now() const override { return now_; }
  void advance(std::chrono::steady_clock::duration by) { now_ += by; }

 private:
  // Not the epoch: code that counts from a zero time point sees a late one.
  time_point now_ = time_point{} + std::chrono::hours(24);
};
