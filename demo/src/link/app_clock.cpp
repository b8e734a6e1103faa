#include "link/app_clock.h"

namespace {
class SteadyClock final : public AppClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const AppClock& AppClock::steady() {
  static const SteadyClock clock;
  return clock;
}
