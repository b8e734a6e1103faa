// The library's own exports, with the time-outs towards chosen MMs cut
// short: an MM a test has taken offline, or an address where nothing
// answers, costs milliseconds per time-out, not seconds, and everything
// still goes over UDP to the simulator. Together with a ManualClock for the
// application's own waits (the probe interval of a silent MM) a test of
// silence runs in milliseconds.
#pragma once

#include <string>
#include <vector>

#include "link/driver.h"

namespace gui_test {

class QuickSilence {
 public:
  // The time-out given to the library for a board marked short.
  static constexpr int kShortTimeoutMs = 20;

  // The table of the library beside the tests; DriverMissing when it is not there.
  static DriverApi table();
  // From now on the calls towards board hbd wait at most kShortTimeoutMs
  // (on) or what the application asks (off).
  static void setShort(int hbd, bool on);
  // From now on the calls towards every address but these (the simulated
  // MMs of a rack) wait at most kShortTimeoutMs: nothing can answer there.
  static void answeringOnly(const std::vector<std::string>& addresses);
  // From now on a 7746's restore of its calibrations (EEPROM reads only)
  // waits at most kShortTimeoutMs per read: for a test whose module
  // answers none of them.
  static void shortRestores(bool on);
  // Every board back to the application's time-outs (a test's cleanup).
  static void reset();
};

}  // namespace gui_test
