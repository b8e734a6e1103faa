// The 7746's scheduled actions against the simulator: command bytes, the
// conversion counters SetMode restarts, sample words and their fractions,
// the caller's arrays and the driver's state filled at completion, and the
// checks every action makes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/driver.h"
#include "modules/strain.h"
#include "q7700.h"
#include "support/registered_rack.h"
#include "support/read_values_forger.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
using q77test::Append;

// Runs the four scheduled actions of the 7746 against a simulated rack and checks three things:
// the bytes sent, the status at append and execute, and what the driver holds afterwards. Most
// tests put a forger in front of port 4, so that sample words and counters are exact, then call
// refresh() and read the result through the getters or the driver's own state. A transaction keeps
// its first failure, so tests that provoke one open a fresh transaction for the next check. The
// rack holds gauges at ports 4 and 6 and a digital module at port 1; port 9 stays empty.
constexpr std::uint8_t kGauge = 4, kOtherGauge = 6, kDigital = 1, kEmpty = 9;

// The noise is set to 0 after the caller's settings are moved in, so it wins over a value passed
// by the caller. The tests that compare simulated samples to within 1e-8 depend on it.
q7700sim::ModuleConfig strainGauge(int port, std::map<std::string, std::string> settings) {
  q7700sim::ModuleConfig module = q77test::moduleAt(port, 7746);
  module.settings = std::move(settings);
  module.settings["noise_uv"] = "0";
  return module;
}

class StrainGaugeActions : public q77test::RegisteredRackTest {
 protected:
  StrainGaugeActions() { runRetries = 1; }

  // Besides the two gauges the rack carries a 7723, which the port checks need as a module that is
  // present but of the wrong model.
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    // At the power-on excitation of 3 V: 6 mV on channel 0 of the first, -4.5 mV on channel 1 of the second.
    options.modules = {{strainGauge(kGauge, {{"ch0_bridge", "2"}}), strainGauge(kOtherGauge, {{"ch1_bridge", "-1.5"}}),
                        q77test::moduleAt(kDigital, 7723)}};
    return options;
  }

  // Hands back the transaction's status instead of checking it, because one test expects the
  // refresh to fail. Executing it is what moves a forged answer into the driver's state.
  std::uint32_t refresh(std::uint8_t port = kGauge) {
    return run([port](Q77_HTRANSACT t) { return Q77_Sched7746_RefreshData(t, port); });
  }

  // The conversion totals GetCalibratedValue reports for the four channels.
  std::array<std::int32_t, 4> totals() {
    std::array<std::int32_t, 4> total{};
    // Only the total is of interest here, so the calibrated value is dropped. The array starts at
    // zero, so a call that writes nothing would show up as 0.
    for (std::uint8_t c = 0; c < 4; ++c) Q77_7746_GetCalibratedValue(0, kGauge, c, &total[c]);
    return total;
  }
};

TEST_F(StrainGaugeActions, EveryActionSendsItsCommandBytes) {
  std::int32_t samples[4];
  std::uint8_t counters[4];
  // The second byte of a frame is its whole length, counting the port and itself: SetMode has
  // port, length, opcode, channel and four mode bytes, which makes 8. The mode goes out low byte
  // first, so 0x00080123 becomes 23 01 08 00. GetValues and RefreshData put the same bytes on the
  // wire and differ only in where the answer ends up.
  const struct {
    const char* name;
    Append append;
    Bytes expected;
  } cases[] = {
      {"SetMode", [](auto t) { return Q77_Sched7746_SetMode(t, kGauge, 2, 0x00080123); },
       {kGauge, 8, 0x00, 0x02, 0x23, 0x01, 0x08, 0x00}},
      {"SetVoltages", [](auto t) { return Q77_Sched7746_SetVoltages(t, kGauge, 0xBA); }, {kGauge, 4, 0x02, 0xBA}},
      {"GetValues", [&](auto t) { return Q77_Sched7746_GetValues(t, kGauge, samples, counters); }, {kGauge, 3, 0x01}},
      {"RefreshData", [](auto t) { return Q77_Sched7746_RefreshData(t, kGauge); }, {kGauge, 3, 0x01}},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps the datagrams of earlier cases out of the comparison,
    // which demands exactly one datagram.
    q77test::WireCapture wire(rack().simulator());
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(c.append(t), 0u) << c.name;
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u) << c.name;
    EXPECT_EQ(wire.datagrams(), std::vector<Bytes>{c.expected}) << c.name;
  }
  // The module's own readings confirm the byte order from the receiving side: it has put the four
  // mode bytes together to the value that was passed in.
  EXPECT_EQ(rack().mm().reading(kGauge, "ch2_mode"), "0x00080123");
  EXPECT_EQ(rack().mm().reading(kGauge, "excitation"), "0xBA");
}

TEST_F(StrainGaugeActions, SetModeRestartsTheCountersOfItsChannelOnlyAndAtOnce) {
  q77test::ReadValuesForger forger(rack().simulator(), kGauge);
  forger.script({{{0x20000000, 0x20000000, 0x20000000, 0x20000000}, {10, 20, 30, 40}}});
  ASSERT_EQ(refresh(), 0u);
  EXPECT_EQ(totals(), (std::array<std::int32_t, 4>{10, 20, 30, 40}));

  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  // Appending must clear the last counter seen as well as the total. With only the total cleared,
  // the later counter of 5 would be taken as a step from 30, and 5 - 30 modulo 256 would give 231
  // instead of 5.
  ASSERT_EQ(Q77_Sched7746_SetMode(t, kGauge, 2, 0xA0180000), 0u);
  // Appended, not yet executed: the channel's count is already back at 0.
  EXPECT_EQ(totals(), (std::array<std::int32_t, 4>{10, 20, 0, 40}));
  ASSERT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);

  // The restarted channel counts from 0; the others go on from where they were.
  forger.script({{{0x20000000, 0x20000000, 0x20000000, 0x20000000}, {11, 21, 5, 41}}});
  ASSERT_EQ(refresh(), 0u);
  EXPECT_EQ(totals(), (std::array<std::int32_t, 4>{11, 21, 5, 41}));
}

TEST_F(StrainGaugeActions, SetModeOnABadChannelIsNotRecordedAndOnAFailedTransactionChangesNothing) {
  q77test::ReadValuesForger forger(rack().simulator(), kGauge);
  forger.script({{{0x20000000, 0x20000000, 0x20000000, 0x20000000}, {7, 7, 7, 7}}});
  ASSERT_EQ(refresh(), 0u);
  ASSERT_EQ(totals(), (std::array<std::int32_t, 4>{7, 7, 7, 7}));

  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  // A channel above 3 is refused without spoiling the transaction: the SetVoltages after it is
  // still accepted, and executing sends it and succeeds.
  EXPECT_EQ(Q77_Sched7746_SetMode(t, kGauge, 4, 0xA0180000), static_cast<std::uint32_t>(Q77_ERR_BAD_ARGUMENT2));
  EXPECT_EQ(Q77_Sched7746_SetVoltages(t, kGauge, 0x55), 0u);
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  EXPECT_EQ(rack().mm().reading(kGauge, "excitation"), "0x55");

  t = Q77_SchedOpen(0, 1);
  // A missing module, in contrast, marks the transaction as failed. The SetMode that follows names
  // a good port and channel, yet it returns the earlier error and must leave the count of channel
  // 1 at 7.
  EXPECT_EQ(Q77_Sched7746_SetVoltages(t, kEmpty, 0xAA), static_cast<std::uint32_t>(Q77_ERR_NO_IOM + kEmpty));
  EXPECT_EQ(Q77_Sched7746_SetMode(t, kGauge, 1, 0xA0180000), static_cast<std::uint32_t>(Q77_ERR_NO_IOM + kEmpty));
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), static_cast<std::uint32_t>(Q77_ERR_NO_IOM + kEmpty));
  EXPECT_EQ(totals(), (std::array<std::int32_t, 4>{7, 7, 7, 7}));
}

TEST_F(StrainGaugeActions, SampleWordsGiveTheirFractionsAndRangeEnds) {
  q77test::ReadValuesForger forger(rack().simulator(), kGauge);
  // The fraction is (word - 0x20000000) * 8 / 2147483647. For 0x28000000 the difference is
  // 0x08000000, times 8 is 1073741824, hence about 0.5. Bits 29 and 28 tell the range: 10 is zero
  // or positive, 01 negative, 11 above and 00 below. The value 1e100 with its sign stands for an
  // overrange.
  const struct {
    std::int32_t word;
    double value;  // with offset 0, scale 1, tare 0: the fraction
  } rows[] = {
      {0x20000000, 0.0},
      {0x2FFFFFFF, 2147483640.0 / 2147483647.0},
      {0x10000000, -2147483648.0 / 2147483647.0},
      {0x1FFFFFFF, -8.0 / 2147483647.0},
      {0x28000000, 1073741824.0 / 2147483647.0},  // about 0.5
      {0x30000000, 1e100},                        // above the range
      {0x00000000, -1e100},                       // below the range
      {static_cast<std::int32_t>(0xF0000000), 1e100},  // bits 30 and 31 do not count
  };
  for (const auto& r : rows) {
    // The counter stays at 1 from row to row, so the rows also show that the value follows the
    // latest word even when no new conversion was counted.
    forger.script({{{r.word, 0, 0, 0}, {1, 1, 1, 1}}});
    ASSERT_EQ(refresh(), 0u);
    EXPECT_DOUBLE_EQ(Q77_7746_GetCalibratedValue(0, kGauge, 0, nullptr), r.value) << std::hex << r.word;
  }
  // With a calibration: (fraction - offset) * scale - tare.
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 0, 0.25, 40.0, 3.0), 0u);
  // With a fraction of about 0.5 this comes to (0.5 - 0.25) * 40 - 3, about 7.
  forger.script({{{0x28000000, 0, 0, 0}, {2, 2, 2, 2}}});
  ASSERT_EQ(refresh(), 0u);
  EXPECT_DOUBLE_EQ(Q77_7746_GetCalibratedValue(0, kGauge, 0, nullptr),
                   (1073741824.0 / 2147483647.0 - 0.25) * 40.0 - 3.0);
}

TEST_F(StrainGaugeActions, TheConversionTotalGrowsByTheCounterStepModulo256) {
  q77test::ReadValuesForger forger(rack().simulator(), kGauge);
  // 250; +10 across the wrap; +0; 3 - 4 is 255 modulo 256; 0 - 3 is 253.
  const struct {
    std::uint8_t counter;
    std::int32_t total;
  } steps[] = {{250, 250}, {4, 260}, {4, 260}, {3, 515}, {0, 768}};
  for (const auto& step : steps) {
    forger.script({{{0x20000000, 0x20000000, 0x20000000, 0x20000000}, {step.counter, 0, 0, 0}}});
    ASSERT_EQ(refresh(), 0u);
    // Starts at a value no step expects, so that a getter which leaves the total alone cannot
    // pass.
    std::int32_t total = -1;
    Q77_7746_GetCalibratedValue(0, kGauge, 0, &total);
    EXPECT_EQ(total, step.total) << "counter " << int(step.counter);
  }
  // After 2^31 conversions the total wraps, as the module's counter does.
  q77::modelState<q77::modules::strain::Iom7746State>(q77::sessionOf(0)->slots[kGauge]).ConvTotal[0] = INT32_MAX - 5;
  // The last counter seen is 0, from the final step above, so a counter of 10 adds 10. Six of
  // these take INT32_MAX - 5 to INT32_MIN, and the other four give INT32_MIN + 4.
  forger.script({{{0x20000000, 0x20000000, 0x20000000, 0x20000000}, {10, 0, 0, 0}}});
  ASSERT_EQ(refresh(), 0u);
  std::int32_t total = 0;
  Q77_7746_GetCalibratedValue(0, kGauge, 0, &total);
  EXPECT_EQ(total, INT32_MIN + 4);
}

// The same rack on a clock the test moves.
class StrainGaugeActionsOnManualTime : public StrainGaugeActions {
 protected:
  // Takes the same modules as the base fixture and replaces only the clock. The pointer is shared,
  // so the rack and the test work on one and the same time object.
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options = StrainGaugeActions::rackOptions();
    options.time = time;
    return options;
  }
  // This member is built after the base part of the fixture. rackOptions() therefore has to be
  // called once construction is over; a call from a base constructor would not reach the override
  // above.
  std::shared_ptr<q7700sim::ManualTime> time = std::make_shared<q7700sim::ManualTime>();
};

TEST_F(StrainGaugeActionsOnManualTime, GetValuesFillsTheCallersArraysEachReadWithItsOwnAnswer) {
  rack().mm().configure(kGauge, "ch0_mode", "0xA0180000");
  rack().mm().configure(kOtherGauge, "ch1_mode", "0xA0180000");
  // Long enough for both channels to convert at least once.
  time->advance(std::chrono::milliseconds(5));
  std::array<std::int32_t, 4> first{}, second{};
  std::array<std::uint8_t, 4> firstCounters{}, secondCounters{};
  // Both reads travel in one transaction, each with its own arrays. The first status may be
  // dropped, since a failure there would come back from the second append too.
  ASSERT_EQ(run([&](Q77_HTRANSACT t) {
              Q77_Sched7746_GetValues(t, kGauge, first.data(), firstCounters.data());
              return Q77_Sched7746_GetValues(t, kOtherGauge, second.data(), secondCounters.data());
            }),
            0u);
  // 6 mV and -4.5 mV of the +-25 mV range; a balanced bridge reads 0.
  EXPECT_NEAR(q77::modules::strain::fraction(first[0]), 0.24, 1e-8);
  EXPECT_NEAR(q77::modules::strain::fraction(second[1]), -0.18, 1e-8);
  EXPECT_NEAR(q77::modules::strain::fraction(second[0]), 0.0, 1e-8);
  // A counter other than 0 shows that the channel has converted and that the counters were copied
  // along with the samples.
  EXPECT_NE(firstCounters[0], 0);
  EXPECT_NE(secondCounters[1], 0);

  // Without Counters one copy handler instead of two; the samples still arrive.
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  std::array<std::int32_t, 4> only{};
  ASSERT_EQ(Q77_Sched7746_GetValues(t, kGauge, only.data(), nullptr), 0u);
  EXPECT_EQ(t->actionCount, 2);  // unpack into scratch, copy the samples
  ASSERT_EQ(Q77_Sched7746_GetValues(t, kGauge, only.data(), firstCounters.data()), 0u);
  // The second read has Counters, so it adds three entries to the two already there: unpack, copy
  // the samples, copy the counters.
  EXPECT_EQ(t->actionCount, 5);
  ASSERT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  EXPECT_NEAR(q77::modules::strain::fraction(only[0]), 0.24, 1e-8);
}

TEST_F(StrainGaugeActions, RefreshDataLeavesTheLatestAnswerInTheDriversState) {
  q77test::ReadValuesForger forger(rack().simulator(), kGauge);
  forger.script({{{0x21000000, 0x22000000, 0x23000000, 0x24000000}, {1, 2, 3, 4}}});
  ASSERT_EQ(refresh(), 0u);
  // A reference, not a copy, so the checks after the second refresh see the state as it is then.
  const q77::modules::strain::Iom7746State& s = q77::modelState<q77::modules::strain::Iom7746State>(q77::sessionOf(0)->slots[kGauge]);
  EXPECT_EQ(s.RawSample[0], 0x21000000);
  EXPECT_EQ(s.RawSample[3], 0x24000000);
  EXPECT_EQ(s.ConvCounter[1], 2);
  EXPECT_EQ(s.ConvCounter[3], 4);
  // Nothing of it reaches the driver when the answer does not match.
  rack().mm().setFaults({.lengthError = 1});
  // These words and counters differ from the first answer in all channels, so any part of the
  // rejected answer that got through would be visible.
  forger.script({{{0x2F000000, 0x2F000000, 0x2F000000, 0x2F000000}, {9, 9, 9, 9}}});
  EXPECT_EQ(refresh(), static_cast<std::uint32_t>(Q77_ERR_RESPONSE + kGauge));
  EXPECT_EQ(s.RawSample[0], 0x21000000);
  EXPECT_EQ(s.ConvCounter[0], 1);
}

TEST_F(StrainGaugeActions, EveryActionChecksItsHandlePortAndPointers) {
  std::int32_t samples[4];
  const std::vector<std::pair<const char*, std::function<std::uint32_t(Q77_HTRANSACT, std::uint8_t)>>> actions{
      {"SetMode", [](auto t, auto p) { return Q77_Sched7746_SetMode(t, p, 0, 0xA0F80000); }},
      {"SetVoltages", [](auto t, auto p) { return Q77_Sched7746_SetVoltages(t, p, 0xAA); }},
      {"GetValues", [&](auto t, auto p) { return Q77_Sched7746_GetValues(t, p, samples, nullptr); }},
      {"RefreshData", [](auto t, auto p) { return Q77_Sched7746_RefreshData(t, p); }},
  };
  // The first two statuses carry the port in their low part, so port 9 without a module gives
  // Q77_ERR_NO_IOM + 9. The other two are expected without a port number.
  const struct {
    std::uint8_t port;
    std::uint32_t status;
  } ports[] = {{kEmpty, Q77_ERR_NO_IOM + kEmpty},
               {kDigital, Q77_ERR_WRONG_IOM + kDigital},
               {Q77_MM_PORT, Q77_ERR_BAD_ARGUMENT},
               {16, Q77_ERR_BAD_PORT}};
  for (const auto& [name, append] : actions) {
    EXPECT_EQ(append(nullptr, kGauge), static_cast<std::uint32_t>(Q77_ERR_BAD_TRANSACTION)) << name;
    for (const auto& p : ports) {
      // Each port gets its own transaction, because the first failure sticks and would hide the
      // status of the next port. Executing must then report the same status as the append.
      Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
      EXPECT_EQ(append(t, p.port), p.status) << name << " on port " << int(p.port);
      EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), p.status) << name << " on port " << int(p.port);
    }
  }
  // GetValues needs somewhere to put the samples; the failure stays in the transaction.
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  std::uint8_t counters[4];
  // Counters may be null but the samples may not, even when counters are given. The RefreshData
  // after it is valid by itself and still gets the null pointer status, and executing sends
  // nothing at all.
  EXPECT_EQ(Q77_Sched7746_GetValues(t, kGauge, nullptr, counters), static_cast<std::uint32_t>(Q77_ERR_NULL_POINTER));
  EXPECT_EQ(Q77_Sched7746_RefreshData(t, kGauge), static_cast<std::uint32_t>(Q77_ERR_NULL_POINTER));
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), static_cast<std::uint32_t>(Q77_ERR_NULL_POINTER));
  EXPECT_EQ(wire.count(), 0u);
}

TEST_F(StrainGaugeActions, RegistrationSetsEveryChannelToTheDefaultCalibration) {
  for (std::uint8_t c = 0; c < 4; ++c) {
    EXPECT_EQ(Q77_7746_GetScale(0, kGauge, c), 1.0);
    EXPECT_EQ(Q77_7746_GetOffset(0, kGauge, c), 0.0);
    EXPECT_EQ(Q77_7746_GetTare(0, kGauge, c), 0.0);
  }
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, 0.1, 2.0, 3.0), 0u);
  // Registering the same model again keeps the calibration; another model and back starts afresh.
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 1), 2.0);
  // The rack has to be registered while the 7723 is in place. Swapping the module out and back
  // between two registrations would look to the driver like the same model, and the calibration
  // would be kept.
  rack().mm().plug(kGauge, 7723);
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  rack().mm().plug(kGauge, 7746);
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 1), 1.0);
  EXPECT_EQ(Q77_7746_GetOffset(0, kGauge, 1), 0.0);
  EXPECT_EQ(Q77_7746_GetTare(0, kGauge, 1), 0.0);
}

}  // namespace
