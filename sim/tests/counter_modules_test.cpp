// The counter modules 7762 and 7768: their command sets on the wire (values
// least significant byte first), the output generator's settings, and the
// counting behaviour of the mode word on a stepped clock: generators that
// count down to zero, the count-enable trigger, latch timestamps, settings.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace q7700sim::testing {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::uint8_t k7762 = 5, k7768 = 6;
constexpr std::uint16_t kCounting = 0x01, kAwaitingEnable = 0x02, kOutputActive = 0x04, kLatched = 0x10;

class CounterModules : public ::testing::Test {
 protected:
  // The status word of a 7762 channel (clears its latch bit).
  std::uint16_t status(std::uint8_t chan) {
    const Bytes s = rig.run(k7762, {static_cast<std::uint8_t>(chan * 16 + 2)});
    return s.size() == 2 ? static_cast<std::uint16_t>(s[0] | s[1] << 8) : 0xFFFF;
  }

  SimRig rig{{{.port = k7762,
               .model = 7762,
               .firmware = 0x0100,
               .settings = {{"ch1_source", "signal"}, {"ch1_frequency", "1000"}, {"ch1_duty", "25"}}},
              {.port = k7768, .model = 7768, .firmware = 0x0100, .settings = {}}}};
};

TEST_F(CounterModules, CommandSetsAnswerWithTheirLengthsLeastSignificantByteFirst) {
  const struct {
    const char* what;
    std::uint8_t port;
    Bytes commands;
    Bytes data;
  } rows[] = {
      {"7762 preload, trigger it and latch, read counts with timestamp",
       k7762,
       {0x23, 0x78, 0x56, 0x34, 0x12, 0x20, 0x01, 0x20, 0x02, 0x26},
       {0x78, 0x56, 0x34, 0x12, 0x00, 0x00}},
      // Status: counting, latched, and X (unconnected, low) active for the active-low index of mode 0x1234.
      {"7762 counts alone, then the mode and status",
       k7762,
       {0x25, 0x21, 0x34, 0x12, 0x22},
       {0x78, 0x56, 0x34, 0x12, 0x19, 0x00}},
      {"7762 preload 1 and common control answer nothing", k7762, {0x04, 1, 2, 3, 4, 0x0F, 0xCE, 0x07}, {}},
      {"7768 preload, trigger and latch",
       k7768,
       {0x03, 0x10, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x05},
       {0x10, 0, 0, 0}},
      {"7768 generator commands answer nothing",
       k7768,
       {0x10, 0x12, 0x03, 0x13, 0x04, 0x03, 0x02, 0x01, 0x14, 0xE8, 0x03, 0, 0, 0x15, 0x20, 0x4E, 0, 0},
       {}},
  };
  for (const auto& row : rows) EXPECT_EQ(rig.run(row.port, row.commands), row.data) << row.what;
  EXPECT_EQ(rig.mm().reading(k7762, "ch2_mode"), "4660");
  EXPECT_EQ(rig.mm().reading(k7762, "ch0_preload1"), "67305985");
  EXPECT_EQ(rig.mm().reading(k7762, "gate_ms"), "1000");
  EXPECT_EQ(rig.mm().reading(k7768, "output_enable"), "1");
  EXPECT_EQ(rig.mm().reading(k7768, "output_mode"), "3");
  EXPECT_EQ(rig.mm().reading(k7768, "amplitude"), "16909060");
  EXPECT_EQ(rig.mm().reading(k7768, "output_frequency"), "1000");
  EXPECT_EQ(rig.mm().reading(k7768, "pwm_frequency"), "20000");
  const std::string shown = rig.sim->command("show");
  EXPECT_NE(shown.find("output enabled, mode 3, amplitude 16909060, frequency 1000, PWM frequency 20000"),
            std::string::npos)
      << shown;
  rig.run(k7768, {0x11});
  EXPECT_EQ(rig.mm().reading(k7768, "output_enable"), "0");
}

TEST_F(CounterModules, OpcodesOutsideTheCommandSetsAreCommunicationErrors) {
  // Channel 4 does not exist; 0x1F is no channel function; the 7768 has no channel 1;
  // 0x10 is the 7762's channel 1 control register (one argument) but the 7768's enable.
  EXPECT_EQ(rig.run(k7762, {0x40}, 0x40), Bytes{});
  rig.mm().clearStatusFlags(k7762, 0x40);
  EXPECT_EQ(rig.run(k7762, {0x1F}, 0x40), Bytes{});
  rig.mm().clearStatusFlags(k7762, 0x40);
  EXPECT_EQ(rig.run(k7768, {0x25}, 0x40), Bytes{});
  rig.mm().clearStatusFlags(k7768, 0x40);
  EXPECT_EQ(rig.run(k7762, {0x10, 0x02, 0x15}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(rig.run(k7768, {0x10, 0x05}), (Bytes{0, 0, 0, 0}));
}

TEST_F(CounterModules, APwmGeneratorReloadsBothPreloadsAtZeroAndTogglesItsOutput) {
  // 20 MHz, preload 0 = 150 ticks (7.5 us), preload 1 = 50 ticks: the output is active while preload 1 runs down.
  rig.run(k7762, {0x03, 150, 0, 0, 0, 0x04, 50, 0, 0, 0, 0x01, 0x72, 0x28, 0x00, 0x01});
  const struct {
    std::int64_t atNs;
    bool active;
  } samples[] = {{5'000, false}, {8'500, true}, {10'500, false}, {1'000'008'500, true}, {1'000'010'100, false}};
  std::int64_t now = 0;
  for (const auto& s : samples) {
    rig.time->advance(std::chrono::nanoseconds(s.atNs - now));
    now = s.atNs;
    EXPECT_EQ((status(0) & kOutputActive) != 0, s.active) << "at " << s.atNs << " ns";
  }
}

TEST_F(CounterModules, APulseGeneratorRunsDownOnceAndRestartsOnAPreloadTrigger) {
  // 20 MHz down from 100 ticks (5 us); it stops at zero, where its output is active.
  rig.run(k7762, {0x03, 100, 0, 0, 0, 0x01, 0x78, 0x40, 0x00, 0x01});
  rig.time->advance(microseconds(2));
  EXPECT_EQ(status(0) & (kCounting | kOutputActive), kCounting);
  rig.time->advance(microseconds(4));
  EXPECT_EQ(status(0) & (kCounting | kOutputActive), kOutputActive);
  EXPECT_EQ(rig.mm().reading(k7762, "ch0_count"), "0");
  rig.run(k7762, {0x00, 0x01});
  rig.time->advance(microseconds(1));
  EXPECT_EQ(rig.mm().reading(k7762, "ch0_count"), "80");
}

TEST_F(CounterModules, AFrequencyMeasurementOnExternalXWaitsForItsTrailingEdge) {
  // Channel 1's signal: 1 kHz, high for the first 250 us of each period. Mode 0x0740: count rising
  // edges of A, enable at X's trailing edge, latch and preload 0 at its leading edge.
  rig.time->advance(microseconds(100));
  rig.run(k7762, {0x11, 0x40, 0x07});
  EXPECT_EQ(status(1) & (kCounting | kAwaitingEnable), kAwaitingEnable);
  rig.time->advance(microseconds(200));
  EXPECT_EQ(status(1) & (kCounting | kAwaitingEnable), kCounting);
  rig.time->advance(milliseconds(5));
  EXPECT_EQ(status(1) & kLatched, kLatched);
  EXPECT_EQ(status(1) & kLatched, 0) << "reading the status clears the latch bit";
  // One rising edge of A from one leading edge of X to the next.
  EXPECT_EQ(rig.run(k7762, {0x15}), (Bytes{1, 0, 0, 0}));
}

TEST_F(CounterModules, LatchTimestampsCountInTheCommonControlsUnit) {
  rig.time->advance(microseconds(123'456));
  const struct {
    std::uint8_t res;
    std::uint16_t stamp;
  } rows[] = {{0, 57920}, {1, 12345}, {2, 1234}, {3, 123}};  // 123456 us wraps at 16 bits
  for (const auto& row : rows) {
    const Bytes data = rig.run(k7762, {0x0F, row.res, 0x00, 0x30, 0x02, 0x36});
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[4] | data[5] << 8, row.stamp) << "unit code " << int(row.res);
  }
}

TEST_F(CounterModules, AModuleResetClearsTheCountersButNotWhatDrivesTheirInputs) {
  rig.run(k7762, {0x11, 0x30, 0x00, 0x13, 9, 0, 0, 0, 0x0F, 0x04, 0x00});
  EXPECT_EQ(rig.ask({k7762, 0x03, 0xF1}), Bytes{});
  EXPECT_EQ(rig.mm().reading(k7762, "ch1_mode"), "0");
  EXPECT_EQ(rig.mm().reading(k7762, "ch1_preload0"), "0");
  EXPECT_EQ(rig.mm().reading(k7762, "common_control"), "0");
  // Mode 0 counts rising edges of A from power-on: the signal still drives it.
  rig.time->advance(milliseconds(10));
  EXPECT_EQ(rig.mm().reading(k7762, "ch1_count"), "10");
}

TEST_F(CounterModules, SettingsAndReadingsGoThroughTheConsoleAndAreChecked) {
  EXPECT_EQ(rig.sim->command("set 5 ch3_source shaft"), "MM " + rig.address + " port 5 ch3_source = shaft\n");
  rig.sim->command("set 5 ch3_rpm 60");
  rig.sim->command("set 5 ch3_lines 100");
  rig.time->advance(milliseconds(1000));
  EXPECT_EQ(rig.mm().reading(k7762, "ch3_count"), "100");  // mode 0 after power-on: rising edges of A
  EXPECT_NE(rig.sim->command("get 5 ch3_count").find("ch3_count = 100"), std::string::npos);
  rig.mm().configure(k7768, "source", "signal");
  rig.mm().configure(k7768, "frequency", "12.5");
  rig.time->advance(milliseconds(800));
  EXPECT_EQ(rig.mm().reading(k7768, "count"), "10");

  const struct {
    std::uint8_t port;
    const char* key;
    const char* value;
  } bad[] = {{k7762, "ch4_rpm", "1"},  {k7762, "rpm", "1"},           {k7768, "ch0_rpm", "1"},
             {k7762, "ch0_rpm", "-1"}, {k7762, "ch0_source", "wind"}, {k7762, "ch0_direction", "up"},
             {k7768, "duty", "101"},   {k7768, "frequency", "1e9"},   {k7768, "lines", "0"}};
  for (const auto& b : bad) {
    EXPECT_THROW(rig.mm().configure(b.port, b.key, b.value), std::invalid_argument) << b.key << " " << b.value;
  }
  EXPECT_THROW((void)rig.mm().reading(k7762, "ch4_count"), std::invalid_argument);
  EXPECT_THROW((void)rig.mm().reading(k7762, "amplitude"), std::invalid_argument);
}

TEST(CounterRack, RackFileSettingsDriveTheInputsAndBadOnesAreRefused) {
  const std::string head = "[[mm]]\naddress = \"" + loopbackAddress(0) + "\"\n[[mm.module]]\nport = 5\nmodel = 7762\n";
  const RackConfig rack =
      parseRack(head + "settings = { ch0_source = \"shaft\", ch0_rpm = 600, ch0_lines = 1000 }\n", "counter.toml");
  auto time = std::make_shared<ManualTime>();
  Simulator sim(rack, time);
  // The module counts from its first use, not from the clock's time 0.
  time->advance(milliseconds(5000));
  EXPECT_EQ(sim.mm(loopbackAddress(0)).reading(5, "ch0_count"), "0");
  time->advance(milliseconds(100));
  EXPECT_EQ(sim.mm(loopbackAddress(0)).reading(5, "ch0_count"), "1000");
  try {
    (void)parseRack(head + "settings = { ch0_rpm = \"fast\" }\n", "counter.toml");
    ADD_FAILURE() << "a speed that is no number";
  } catch (const RackError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("counter.toml:6: ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace q7700sim::testing
