// The 7746's actions and calibration routines allocate nothing on the calling
// thread: polls, EEPROM accesses and their buffers live in the transactions
// and on the stack.
#include <gtest/gtest.h>

#include "q7700.h"
#include "support/allocation_counter.h"
#include "support/rack_fixture.h"

namespace {

// Runs one transaction of four 7746 actions, then calibrates, saves, restores and reads channel 1
// of a simulated module, and expects the allocation counter to stand at zero over the whole
// stretch. Registration and the caller's sample buffers come before counting starts, so they stay
// out of the figure.
constexpr std::uint8_t kGauge = 2;

class StrainGaugeAllocation : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q7700sim::ModuleConfig gauge = q77test::moduleAt(kGauge, 7746);
    gauge.settings = {{"ch1_bridge", "1.5"}, {"ch1_mode", "0xA0180000"}};
    q77test::RackOptions options;
    options.modules = {{gauge}};
    return options;
  }
};

TEST_F(StrainGaugeAllocation, ActionsAndCalibrationAllocateNothingOnTheCallersThread) {
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  std::int32_t samples[4];
  std::uint8_t counters[4];
  std::int32_t total = 0;
  q77test::startCountingAllocations();
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  Q77_Sched7746_SetVoltages(t, kGauge, 0xAA);
  Q77_Sched7746_SetMode(t, kGauge, 1, 0xA0180000);
  Q77_Sched7746_GetValues(t, kGauge, samples, counters);
  Q77_Sched7746_RefreshData(t, kGauge);
  const std::uint32_t scheduled = Q77_SchedExecute(t, 1000, nullptr);
  const std::uint32_t zero = Q77_7746_RegisterZero(0, kGauge, 100, 1, 5);
  const std::uint32_t span = Q77_7746_RegisterSpan(0, kGauge, 100, 1, 5, 100.0);
  const std::uint32_t tare = Q77_7746_RegisterTare(0, kGauge, 100, 1, 5);
  const std::uint32_t saved = Q77_7746_SaveCalibrations(0, kGauge, 100, 1);
  const std::uint32_t restored = Q77_7746_RestoreCalibrations(0, kGauge, 100, 1);
  const double value = Q77_7746_GetCalibratedValue(0, kGauge, 1, &total);
  // The statuses wait in locals until counting has stopped, because a gtest check may itself
  // allocate and would then be counted as the driver's.
  const long allocations = q77test::stopCountingAllocations();
  EXPECT_EQ(scheduled, 0u);
  EXPECT_EQ(zero, 0u);
  EXPECT_EQ(span, 0u);
  EXPECT_EQ(tare, 0u);
  EXPECT_EQ(saved, 0u);
  EXPECT_EQ(restored, 0u);
  // The getter gives 0.0 for an address it refuses, so a non-zero value shows that the measured
  // call did its work.
  EXPECT_NE(value, 0.0);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
