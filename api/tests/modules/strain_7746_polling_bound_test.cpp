// The bound on the sampling's polls: a channel that brings no new conversion
// ends a registration with Q77_ERR_TIMEOUT once the bound has passed, and the
// slowest rate the application offers is never cut off by it.
#include <gtest/gtest.h>

#include "q7700.h"
#include "support/registered_rack.h"

namespace {

constexpr std::uint8_t kGauge = 4;
constexpr std::int32_t kTimeout = 100;  // what the application passes

class PollingBound : public q77test::RegisteredRackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q7700sim::ModuleConfig gauge = q77test::moduleAt(kGauge, 7746);
    gauge.settings = {{"ch0_bridge", "1.0"}, {"ch1_bridge", "1.0"}, {"noise_uv", "0"}};
    q77test::RackOptions options;
    options.modules = {{gauge}};
    // Seconds of polling on the clock of the network in the test process.
    options.fakeNetwork = true;
    return options;
  }

  static std::uint32_t setMode(std::uint8_t chan, std::uint32_t mode) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
    Q77_Sched7746_SetMode(t, kGauge, chan, mode);
    return Q77_SchedExecute(t, 1000, nullptr);
  }

  std::int64_t msSince(std::int64_t startMs) { return rack().network().elapsedMs() - startMs; }
};

TEST_F(PollingBound, AChannelThatNeverConvertsEndsTheRegistrationAfterTheBound) {
  ASSERT_EQ(setMode(1, 0xA0080000), 0u);  // rate code 0: the channel stops, its counter stays 0
  const std::int64_t start = rack().network().elapsedMs();
  EXPECT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 1, 10), static_cast<std::uint32_t>(Q77_ERR_TIMEOUT));
  EXPECT_GE(msSince(start), Q77_7746_STALL_MIN_MS);
  EXPECT_EQ(Q77_7746_GetOffset(0, kGauge, 1), 0.0);
}

TEST_F(PollingBound, AChannelThatStopsAfterSomeConversionsEndsItToo) {
  ASSERT_EQ(setMode(0, 0xA0180000), 0u);
  ASSERT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 3), 0u);
  const double offset = Q77_7746_GetOffset(0, kGauge, 0);
  EXPECT_NEAR(offset, 0.12, 1e-8);  // 1 mV/V at 3 V of the 25 mV range
  rack().mm().configure(kGauge, "ch0_stalled", "on");
  const std::int64_t start = rack().network().elapsedMs();
  EXPECT_EQ(Q77_7746_RegisterSpan(0, kGauge, kTimeout, 0, 10, 100.0), static_cast<std::uint32_t>(Q77_ERR_TIMEOUT));
  EXPECT_GE(msSince(start), Q77_7746_STALL_MIN_MS);
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 0), 1.0);
}

TEST_F(PollingBound, TheSlowestRateCompletesWithTheApplicationsTimeout) {
  // 6.875 Hz: a conversion every 145 ms, longer than the 100 ms poll time-out.
  ASSERT_EQ(setMode(0, 0xA0F80000), 0u);
  EXPECT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 10), 0u);
  EXPECT_NEAR(Q77_7746_GetOffset(0, kGauge, 0), 0.12, 1e-8);
}

}  // namespace
