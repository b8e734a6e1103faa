// Calibrating the 7746 against the simulator: zero, span and tare from live
// samples of a simulated load cell, the sampling's checks and ends, the span
// guard, and the calibration records in the module's EEPROM (saved with
// read-back, restored only with a good checksum, failures mid-way).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/strain.h"
#include "q7700.h"
#include "support/registered_rack.h"
#include "support/read_values_forger.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
using q77::modules::strain::fraction;

// Calibrates a simulated load cell through the driver's blocking routines and checks the resulting
// offset, scale and tare with the getters. A value is (fraction - offset) * scale - tare, so the
// order matters: zero first, then span, which uses the offset, then tare, which uses both. Where
// exact samples or failures are needed, a forger or an answer hook replaces or alters what the
// module sends. The later tests follow the EEPROM records, which hold offset and scale but not the
// tare; they change stored bytes or cut the traffic off and check that the calibration in the
// driver stays as it was.
constexpr std::uint8_t kGauge = 4, kDigital = 1, kEmpty = 9;
constexpr std::int32_t kTimeout = 100;
constexpr std::uint32_t kWrongIom = Q77_ERR_WRONG_IOM;  // detail 0: these routines name no port

class StrainGaugeCalibration : public q77test::RegisteredRackTest {
 protected:
  StrainGaugeCalibration() { runRetries = 1; }

  q77test::RackOptions rackOptions() const override {
    // Only channel 0 has a load cell. The other channels serve tests that use forged samples or
    // only the stored numbers.
    q7700sim::ModuleConfig gauge = q77test::moduleAt(kGauge, 7746);
    // A 100 kg cell of 2 mV/V with a small zero offset, excited at 3 V: 6 mV at rated load.
    gauge.settings = {{"ch0_sensitivity", "2"}, {"ch0_rated_load", "100"}, {"ch0_zero_offset", "0.05"},
                      {"noise_uv", "0.2"}, {"seed", "3"}};
    q77test::RackOptions options;
    options.modules = {{gauge, q77test::moduleAt(kDigital, 7723)}};
    return options;
  }

  // The load is passed as text with six decimals, so 37.5 kg arrives as "37.500000".
  void setLoad(double kg) { rack().mm().configure(kGauge, "ch0_load", std::to_string(kg)); }

  // The calibrated value of channel c after a refresh.
  double value(std::uint8_t c = 0) {
    // A failed refresh is reported but does not end the function: the fatal form of the check
    // cannot be used in a function that returns a value.
    EXPECT_EQ(run([](Q77_HTRANSACT t) { return Q77_Sched7746_RefreshData(t, kGauge); }), 0u);
    return Q77_7746_GetCalibratedValue(0, kGauge, c, nullptr);
  }

  // Three doubles and nothing else, so there are no padding bytes to upset the byte comparison in
  // same().
  struct Calibration {
    double offset, scale, tare;
  };
  Calibration calibration(std::uint8_t c) {
    return {Q77_7746_GetOffset(0, kGauge, c), Q77_7746_GetScale(0, kGauge, c), Q77_7746_GetTare(0, kGauge, c)};
  }
  // Bit for bit, so that a restore is shown to bring back exactly what was saved.
  static bool same(const Calibration& a, const Calibration& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  // The module shows a byte as hexadecimal text, hence base 16. Writing goes the other way round:
  // the tests pass the byte to configure() as a decimal number.
  std::uint8_t eeprom(int address) {
    return static_cast<std::uint8_t>(std::stoi(rack().mm().reading(kGauge, "eeprom_" + std::to_string(address)), nullptr, 16));
  }
};

TEST_F(StrainGaugeCalibration, ZeroSpanAndTareAgainstALoadCellGiveTheLoadBack) {
  ASSERT_EQ(run([](Q77_HTRANSACT t) { return Q77_Sched7746_SetMode(t, kGauge, 0, 0xA0380000); }), 0u);
  setLoad(0);
  // Must come before the span, and with no load on the cell, because the span divides by the
  // distance between its own samples and this offset.
  ASSERT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 10), 0u);
  // The zero offset of 0.05 mV/V at 3 V: 0.15 mV of the 25 mV full scale.
  EXPECT_NEAR(Q77_7746_GetOffset(0, kGauge, 0), 0.006, 3e-5);
  setLoad(100);
  ASSERT_EQ(Q77_7746_RegisterSpan(0, kGauge, kTimeout, 0, 10, 100.0), 0u);
  // At 100 kg the cell gives 6.15 mV, a fraction of 0.246. Less the offset of 0.006 that leaves
  // 0.24, and 100 kg over 0.24 is a scale of about 416.7.
  EXPECT_NEAR(Q77_7746_GetScale(0, kGauge, 0), 100.0 / 0.24, 0.5);

  // 0.2 uV of noise is about 0.003 kg on this cell.
  const double tolerance = 0.02;
  // 37.5 and 120 kg were never registered, so they show that the calibration holds between and
  // beyond the two points used for it.
  for (double kg : {0.0, 37.5, 100.0, 120.0}) {
    setLoad(kg);
    EXPECT_NEAR(value(), kg, tolerance) << kg << " kg";
  }
  setLoad(10);
  // The tare takes the present reading of 10 kg as the new zero, so the 47.5 kg set next reads as
  // 37.5.
  ASSERT_EQ(Q77_7746_RegisterTare(0, kGauge, kTimeout, 0, 10), 0u);
  EXPECT_NEAR(Q77_7746_GetTare(0, kGauge, 0), 10.0, tolerance);
  setLoad(47.5);
  EXPECT_NEAR(value(), 37.5, tolerance);
}

TEST_F(StrainGaugeCalibration, RoutinesCheckTheirArgumentsInOrderAndChangeNothingOnFailure) {
  // Numbers unlike the defaults, so that a routine which resets the channel on failure would be
  // caught as well.
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 0, 0.125, 3.0, 0.5), 0u);
  const Calibration before = calibration(0);
  using Routine = std::function<std::uint32_t(std::uint32_t hbd, std::uint8_t port, std::uint8_t chan)>;
  const std::vector<std::pair<const char*, Routine>> routines{
      {"RegisterZero", [](auto h, auto p, auto c) { return Q77_7746_RegisterZero(h, p, kTimeout, c, 10); }},
      {"RegisterSpan", [](auto h, auto p, auto c) { return Q77_7746_RegisterSpan(h, p, kTimeout, c, 10, 100.0); }},
      {"RegisterTare", [](auto h, auto p, auto c) { return Q77_7746_RegisterTare(h, p, kTimeout, c, 10); }},
      {"SaveCalibrations", [](auto h, auto p, auto c) { return Q77_7746_SaveCalibrations(h, p, kTimeout, c); }},
      {"RestoreCalibrations", [](auto h, auto p, auto c) { return Q77_7746_RestoreCalibrations(h, p, kTimeout, c); }},
  };
  // Rows with several bad arguments pin the order of the checks. The first has a bad board, port
  // and channel and must report the board; with a good board the port comes next, then the model,
  // and the channel last. An empty port counts as a wrong model here.
  const struct {
    std::uint32_t hbd;
    std::uint8_t port, chan;
    std::uint32_t status;
  } cases[] = {
      {1, 16, 4, Q77_ERR_BAD_HBD},    {0, 16, 4, Q77_ERR_BAD_PORT}, {0, Q77_MM_PORT, 0, Q77_ERR_BAD_PORT},
      {0, kDigital, 4, kWrongIom},    {0, kEmpty, 0, kWrongIom},    {0, kGauge, 4, Q77_ERR_BAD_ARGUMENT2},
  };
  q77test::WireCapture wire(rack().simulator());
  for (const auto& [name, routine] : routines) {
    for (const auto& c : cases) {
      EXPECT_EQ(routine(c.hbd, c.port, c.chan), c.status)
          << name << "(" << c.hbd << ", " << int(c.port) << ", " << int(c.chan) << ")";
    }
  }
  // Zero and tare share one signature and can be called through the same pointer; the span takes
  // an extra argument and is checked on its own. A count of 0 would leave no samples to average.
  for (auto* reg : {&Q77_7746_RegisterZero, &Q77_7746_RegisterTare})
    EXPECT_EQ(reg(0, kGauge, kTimeout, 0, 0), static_cast<std::uint32_t>(Q77_ERR_BAD_COUNT));
  EXPECT_EQ(Q77_7746_RegisterSpan(0, kGauge, kTimeout, 0, 0, 100.0), static_cast<std::uint32_t>(Q77_ERR_BAD_COUNT));
  // The capture has been running since before the first call, so none of the refused calls above
  // may have polled the module.
  EXPECT_EQ(wire.count(), 0u);
  EXPECT_TRUE(same(calibration(0), before));
}

TEST_F(StrainGaugeCalibration, GettersAndSetCalibrationsRefuseWhatNamesNoChannel) {
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 3, -0.5, 250.0, 12.0), 0u);
  EXPECT_EQ(Q77_7746_GetOffset(0, kGauge, 3), -0.5);
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 3), 250.0);
  EXPECT_EQ(Q77_7746_GetTare(0, kGauge, 3), 12.0);
  // Each row has one thing wrong: the board, the port, the model, a missing module or the channel.
  // Unlike the calibration routines, SetCalibrations answers all of these with the same status.
  const struct {
    std::uint32_t hbd;
    std::uint8_t port, chan;
  } bad[] = {{1, kGauge, 3}, {0, 16, 3}, {0, kDigital, 3}, {0, kEmpty, 3}, {0, kGauge, 4}};
  for (const auto& b : bad) {
    const std::string where = std::to_string(b.hbd) + ", " + std::to_string(b.port) + ", " + std::to_string(b.chan);
    EXPECT_EQ(Q77_7746_SetCalibrations(b.hbd, b.port, b.chan, 1, 2, 3), static_cast<std::uint32_t>(Q77_ERR_CAL_ARGUMENT))
        << where;
    EXPECT_EQ(Q77_7746_GetOffset(b.hbd, b.port, b.chan), 0.0) << where;
    EXPECT_EQ(Q77_7746_GetScale(b.hbd, b.port, b.chan), 0.0) << where;
    EXPECT_EQ(Q77_7746_GetTare(b.hbd, b.port, b.chan), 0.0) << where;
    // The getters have no status to return, so a refused call gives 0.0. The caller's total must
    // stay untouched, which the odd start value makes visible.
    std::int32_t total = -7;
    EXPECT_EQ(Q77_7746_GetCalibratedValue(b.hbd, b.port, b.chan, &total), 0.0) << where;
    EXPECT_EQ(total, -7) << where;
  }
  // Channel 3 is the one the bad rows aimed at, so its scale shows that no refused call was
  // redirected to the good module.
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 3), 250.0);
}

TEST_F(StrainGaugeCalibration, TheSpanStepIsHeldAtLeast1e7AwayFromZero) {
  q77test::ReadValuesForger forger(rack().simulator(), kGauge);
  const std::int32_t word = 0x24000000;
  // The word lies 0x04000000 above the middle of the range, which makes a fraction of about 0.25.
  const double f = fraction(word);
  forger.steady({word, word, word, word});
  // The scale is the span over (mean - offset). A step smaller than 1e-7 is widened to 1e-7 and
  // keeps its sign: -5e-8 becomes -1e-7 and gives -1e9, while a step of exactly 0 counts as
  // positive and gives 1e9. A step of 0.25 is left alone and gives 400.
  const struct {
    const char* what;
    double offset;
    double scale;  // after registering a span of 100 from one sample
  } rows[] = {
      {"mean equals the offset", f, 100.0 / 1e-7},
      {"mean 5e-8 below the offset", f + 5e-8, 100.0 / -1e-7},
      {"mean 5e-8 above the offset", f - 5e-8, 100.0 / 1e-7},
      {"mean 0.25 above the offset", f - 0.25, 100.0 / (f - (f - 0.25))},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, r.offset, 1.0, 0.0), 0u);
    ASSERT_EQ(Q77_7746_RegisterSpan(0, kGauge, kTimeout, 1, 1, 100.0), 0u) << r.what;
    EXPECT_DOUBLE_EQ(Q77_7746_GetScale(0, kGauge, 1), r.scale) << r.what;
  }
  // The tare uses the present offset and scale.
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, f - 0.01, 500.0, 99.0), 0u);
  ASSERT_EQ(Q77_7746_RegisterTare(0, kGauge, kTimeout, 1, 3), 0u);
  EXPECT_NEAR(Q77_7746_GetTare(0, kGauge, 1), 5.0, 1e-9);
}

TEST_F(StrainGaugeCalibration, OnlyNewConversionsInsideTheRangeAreSampled) {
  q77test::ReadValuesForger forger(rack().simulator(), kGauge);
  // The fractions are about 0.125 for a and 0.375 for b, so the offset should be their mean, 0.25.
  // The ignored word is near 0.94 and would pull the mean far off if it were counted.
  const std::int32_t ignored = 0x2F000000, a = 0x22000000, b = 0x26000000;
  // Counter 0 at the first poll and a counter that did not move are no new conversions.
  forger.script({{{ignored, 0, 0, 0}, {0, 0, 0, 0}},
                 {{a, 0, 0, 0}, {1, 0, 0, 0}},
                 {{ignored, 0, 0, 0}, {1, 0, 0, 0}},
                 {{b, 0, 0, 0}, {2, 0, 0, 0}}});
  ASSERT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 2), 0u);
  EXPECT_DOUBLE_EQ(Q77_7746_GetOffset(0, kGauge, 0), (fraction(a) + fraction(b)) / 2);
  // Two samples took four polls: the first and the third brought no new conversion and did not
  // count towards the two asked for.
  EXPECT_EQ(forger.reads(), 4u);

  // The two words differ in bits 29 and 28, which are both set above the range and both clear
  // below it.
  const struct {
    std::int32_t word;
    std::uint32_t status;
  } outOfRange[] = {{0x30000000, Q77_ERR_SAMPLE_BOTH_FLAGS}, {0x00000000, Q77_ERR_SAMPLE_NO_FLAGS}};
  for (const auto& r : outOfRange) {
    // The good sample that comes first must not be used by itself: the overrange ends the routine,
    // and the offset from the earlier run stays.
    forger.script({{{a, 0, 0, 0}, {1, 0, 0, 0}}, {{r.word, 0, 0, 0}, {2, 0, 0, 0}}});
    EXPECT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 5), r.status) << std::hex << r.word;
    EXPECT_DOUBLE_EQ(Q77_7746_GetOffset(0, kGauge, 0), (fraction(a) + fraction(b)) / 2);
  }
}

TEST_F(StrainGaugeCalibration, AnOverloadedCellOrAFailedPollEndsTheSampling) {
  ASSERT_EQ(run([](Q77_HTRANSACT t) { return Q77_Sched7746_SetMode(t, kGauge, 0, 0xA0180000); }), 0u);
  setLoad(150);  // 9 mV at 3 V: fine
  ASSERT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 3), 0u);
  // Kept for the end of the test. The later routines all fail, so offset, scale and tare must then
  // be what they are now.
  const double offset = Q77_7746_GetOffset(0, kGauge, 0);
  setLoad(500);  // 30 mV: beyond the +-25 mV range
  EXPECT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 3), static_cast<std::uint32_t>(Q77_ERR_SAMPLE_BOTH_FLAGS));
  setLoad(-500);
  EXPECT_EQ(Q77_7746_RegisterSpan(0, kGauge, kTimeout, 0, 3, 100.0), static_cast<std::uint32_t>(Q77_ERR_SAMPLE_NO_FLAGS));
  rack().mm().setOffline(true);
  // The module no longer answers, so the short timeout only keeps the test quick. A failed poll is
  // reported as a plain timeout, without the storage flag that saving and restoring add.
  EXPECT_EQ(Q77_7746_RegisterTare(0, kGauge, 5, 0, 3), static_cast<std::uint32_t>(Q77_ERR_TIMEOUT));
  EXPECT_EQ(Q77_7746_GetOffset(0, kGauge, 0), offset);
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 0), 1.0);
  EXPECT_EQ(Q77_7746_GetTare(0, kGauge, 0), 0.0);
}

TEST_F(StrainGaugeCalibration, TheStallBoundCoversTheSlowestRateWhateverTheTimeout) {
  using q77::modules::strain::stallBoundMs;
  // The bound is 20 times the timeout but at least 2000 ms, so 150 gives 3000 while 0 and negative
  // timeouts give 2000. It has to be a 64-bit number, since 20 * INT32_MAX does not fit in 32
  // bits.
  const struct {
    std::int32_t timeout;
    std::int64_t bound;
  } rows[] = {{100, 2000}, {0, 2000}, {-5, 2000}, {150, 3000}, {INT32_MAX, 20ll * INT32_MAX}};
  for (const auto& r : rows) EXPECT_EQ(stallBoundMs(r.timeout), r.bound) << r.timeout;
}

// Watches the EEPROM traffic of the 7746's routines: each access is a
// datagram of one frame with one command (opcode, address[, value]).
class EepromTraffic {
 public:
  struct Access {
    std::uint8_t opcode, address;
  };
  // alter may change the answers to an access (drop them, change the byte read).
  using Alter = std::function<void(const Access&, std::vector<q7700sim::Outgoing>&)>;

  // The hook sees each incoming datagram together with the answers the simulator would give, and
  // what it returns is sent instead. It captures this, so the object has to stay where it is for
  // as long as the hook is set.
  EepromTraffic(q7700sim::Simulator& sim, Alter alter = {}) : sim_(sim) {
    sim_.setAnswerHook([this, alter](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> normal) {
      // The opcode is the third byte and the address the fourth, so shorter datagrams are passed
      // on before either is looked at. 0x0D reads a byte and 0x0E writes one; other commands are
      // not recorded.
      if (in.bytes.size() >= 4 && (in.bytes[2] == 0x0D || in.bytes[2] == 0x0E)) {
        const Access access{in.bytes[2], in.bytes[3]};
        {
          // The list is shared with accesses(), which takes the same mutex. The lock ends before
          // alter runs, so an alter that calls accesses() does not block on itself.
          std::lock_guard<std::mutex> lock(mutex_);
          accesses_.push_back(access);
        }
        if (alter) alter(access, normal);
      }
      return normal;
    });
  }
  // The hook points into this object, so it must be gone before the object is.
  ~EepromTraffic() { sim_.setAnswerHook({}); }

  // Each access once, however often it was retried.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> accesses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> list;
    // Only neighbours are merged, since a resend directly follows its first try. A write and the
    // read-back of the same address differ in opcode and stay two entries.
    for (const Access& a : accesses_)
      if (list.empty() || list.back() != std::pair{a.opcode, a.address}) list.emplace_back(a.opcode, a.address);
    return list;
  }

 private:
  q7700sim::Simulator& sim_;
  mutable std::mutex mutex_;
  std::vector<Access> accesses_;
};

TEST_F(StrainGaugeCalibration, ANewModuleHasNoCalibrationToRestore) {
  // Erased: sixteen 0xFF bytes sum to 0xF0, not the 0xFF in the checksum byte.
  for (std::uint8_t c = 0; c < 4; ++c)
    EXPECT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, kTimeout, c), static_cast<std::uint32_t>(Q77_ERR_CAL_STORE));
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 0), 1.0);
}

TEST_F(StrainGaugeCalibration, ASavedCalibrationOutlivesAModuleResetBitForBit) {
  // Numbers with many digits, so that a record stored with less than full double precision would
  // fail the comparison.
  const Calibration saved{0.01234567890123457, -4321.987654321, 2.5};
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 2, saved.offset, saved.scale, saved.tare), 0u);
  {
    EepromTraffic traffic(rack().simulator());
    ASSERT_EQ(Q77_7746_SaveCalibrations(0, kGauge, kTimeout, 2), 0u);
    // Channel 2's record: write and read back 34..49, then the checksum at 50.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> expected;
    // A record takes 17 bytes, sixteen of data and one checksum, and starts at 17 times the
    // channel: 34 for channel 2. Each byte is read back before the next one is written; the
    // checksum is written last and not read back.
    for (std::uint8_t a = 34; a < 50; ++a) {
      expected.emplace_back(0x0E, a);
      expected.emplace_back(0x0D, a);
    }
    expected.emplace_back(0x0E, 50);
    EXPECT_EQ(traffic.accesses(), expected);
  }
  std::uint8_t record[16];
  // The record is the offset followed by the scale, eight bytes each as they lie in memory. The
  // checksum is their sum modulo 256.
  std::memcpy(record, &saved.offset, 8);
  std::memcpy(record + 8, &saved.scale, 8);
  std::uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(eeprom(34 + i), record[i]) << "byte " << i;
    sum = static_cast<std::uint8_t>(sum + record[i]);
  }
  EXPECT_EQ(eeprom(50), sum);

  // The reset puts the driver's calibration back to the defaults, so what the restore brings back
  // can only come from the EEPROM.
  ASSERT_EQ(Q77_ResetIom(0, kGauge, 1000, 1), 0u);
  EXPECT_TRUE(same(calibration(2), Calibration{0.0, 1.0, 0.0}));
  // Different numbers in all three fields: offset and scale must be overwritten by the restore,
  // while 7.5 must survive it.
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 2, 9.0, 9.0, 7.5), 0u);
  ASSERT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, kTimeout, 2), 0u);
  // Offset and scale come back exactly; the tare is not stored and stays.
  EXPECT_TRUE(same(calibration(2), Calibration{saved.offset, saved.scale, 7.5}));
}

TEST_F(StrainGaugeCalibration, ARecordWithAWrongChecksumIsNotRestored) {
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, 0.5, 42.0, 0.0), 0u);
  ASSERT_EQ(Q77_7746_SaveCalibrations(0, kGauge, kTimeout, 1), 0u);
  // Address 33 is the checksum of channel 1, 17 + 16. The mask turns 0xFF + 1 into 0, so the new
  // value is a valid byte and still wrong.
  rack().mm().configure(kGauge, "eeprom_33", std::to_string((eeprom(33) + 1) & 0xFF));
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, 0.0, 1.0, 3.0), 0u);
  EXPECT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, kTimeout, 1), static_cast<std::uint32_t>(Q77_ERR_CAL_STORE));
  EXPECT_TRUE(same(calibration(1), Calibration{0.0, 1.0, 3.0}));
}

// A calibration is a number: NaN and the infinities are refused wherever one
// would become a channel's offset, scale or tare, and nothing changes.
TEST_F(StrainGaugeCalibration, NoNanOrInfinityBecomesACalibration) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, 0.25, 4.0, 0.5), 0u);
  const Calibration kept{0.25, 4.0, 0.5};
  // Each row has a single bad number beside two ordinary ones, so each of the three arguments is
  // shown to be checked by itself.
  const struct {
    const char* what;
    double offset, scale, tare;
  } refused[] = {{"NaN offset", nan, 1, 0}, {"NaN scale", 0, nan, 0},  {"NaN tare", 0, 1, nan},
                 {"+inf scale", 0, inf, 0}, {"-inf offset", -inf, 1, 0}, {"+inf tare", 0, 1, inf}};
  for (const auto& r : refused) {
    EXPECT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, r.offset, r.scale, r.tare),
              static_cast<std::uint32_t>(Q77_ERR_BAD_ARGUMENT))
        << r.what;
    EXPECT_TRUE(same(calibration(1), kept)) << r.what;
  }
  // The board, port, model and channel checks still come first.
  EXPECT_EQ(Q77_7746_SetCalibrations(0, kDigital, 1, nan, 1, 0), static_cast<std::uint32_t>(Q77_ERR_CAL_ARGUMENT));

  // A span that is no number is refused before a single poll goes out.
  q77test::WireCapture wire(rack().simulator());
  // The count of 5 and the channel are good, so only the span can be the reason for the refusal.
  for (double span : {nan, inf, -inf}) {
    EXPECT_EQ(Q77_7746_RegisterSpan(0, kGauge, kTimeout, 1, 5, span), static_cast<std::uint32_t>(Q77_ERR_BAD_ARGUMENT))
        << span;
  }
  EXPECT_EQ(wire.count(), 0u);
  EXPECT_TRUE(same(calibration(1), kept));
}

// A record whose sum is right but whose offset is NaN is no calibration.
TEST_F(StrainGaugeCalibration, ARecordHoldingNoNumberIsNotRestored) {
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, 0.5, 42.0, 0.0), 0u);
  ASSERT_EQ(Q77_7746_SaveCalibrations(0, kGauge, kTimeout, 1), 0u);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t bits = 0;
  std::memcpy(&bits, &nan, sizeof bits);
  std::uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    const int address = 17 + i;
    // Only the eight bytes of the offset are replaced, lowest byte first; the scale of 42 stays.
    // The byte has to be set before the next line reads it back into the sum.
    if (i < 8) rack().mm().configure(kGauge, "eeprom_" + std::to_string(address), std::to_string((bits >> (8 * i)) & 0xFF));
    sum = static_cast<std::uint8_t>(sum + eeprom(address));
  }
  // With the checksum made right again, the check for a finite number is the only one left that
  // can refuse the record.
  rack().mm().configure(kGauge, "eeprom_33", std::to_string(sum));
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 1, 0.0, 1.0, 3.0), 0u);
  EXPECT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, kTimeout, 1), static_cast<std::uint32_t>(Q77_ERR_CAL_STORE));
  EXPECT_TRUE(same(calibration(1), Calibration{0.0, 1.0, 3.0}));
}

TEST_F(StrainGaugeCalibration, TheChecksumCoversTheBytesTheModuleHolds) {
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 0, 0.75, 8.0, 0.0), 0u);
  std::uint8_t readBack[16];
  {
    // The module reads byte 3 back as 0x5A whatever was written.
    EepromTraffic traffic(rack().simulator(), [](const EepromTraffic::Access& a, std::vector<q7700sim::Outgoing>& out) {
      // The byte read from the EEPROM is the last one in the answer, so replacing it leaves the
      // rest of the frame as it was.
      if (a.opcode == 0x0D && a.address == 3)
        for (auto& o : out) o.bytes.back() = 0x5A;
    });
    ASSERT_EQ(Q77_7746_SaveCalibrations(0, kGauge, kTimeout, 0), 0u);
  }
  std::uint8_t sum = 0;
  for (int i = 0; i < 16; ++i) {
    // The EEPROM itself holds 0 at address 3; only the answer was changed. The bytes written sum
    // to 0x87 modulo 256, but with 0x5A read back for byte 3 the checksum must be 0xE1.
    readBack[i] = i == 3 ? 0x5A : eeprom(i);
    sum = static_cast<std::uint8_t>(sum + readBack[i]);
  }
  EXPECT_EQ(eeprom(16), sum);
}

TEST_F(StrainGaugeCalibration, ASaveOrRestoreCutOffMidwayReportsTheFailedAccessAndChangesNothing) {
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 3, 0.0625, 1000.0, 1.0), 0u);
  const Calibration before = calibration(3);
  constexpr std::uint8_t kBase = 51;  // channel 3's record
  {
    // No answer to the writes of record bytes 9 on: every retry times out.
    EepromTraffic traffic(rack().simulator(), [](const EepromTraffic::Access& a, std::vector<q7700sim::Outgoing>& out) {
      // Only the answers to writes from address 60 on are dropped. The save then stops at the
      // first of them, and the list of accesses ends with that write and no read-back.
      if (a.opcode == 0x0E && a.address >= kBase + 9) out.clear();
    });
    EXPECT_EQ(Q77_7746_SaveCalibrations(0, kGauge, 10, 3), static_cast<std::uint32_t>(Q77_ERR_TIMEOUT | Q77_ERR_CAL_STORE));
    EXPECT_EQ(traffic.accesses().back(), (std::pair<std::uint8_t, std::uint8_t>{0x0E, kBase + 9}));
  }
  EXPECT_TRUE(same(calibration(3), before));
  // The half-written record is refused at the next restore.
  EXPECT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, kTimeout, 3), static_cast<std::uint32_t>(Q77_ERR_CAL_STORE));

  ASSERT_EQ(Q77_7746_SaveCalibrations(0, kGauge, kTimeout, 3), 0u);
  // The defaults differ from the saved record, so a restore that puts in part of it would be
  // noticed below.
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 3, 0.0, 1.0, 0.0), 0u);
  {
    EepromTraffic traffic(rack().simulator(), [](const EepromTraffic::Access& a, std::vector<q7700sim::Outgoing>& out) {
      // Five bytes of the offset have been read by then. None of them may reach the channel,
      // because a restore takes over the numbers only after the whole record has arrived and been
      // checked.
      if (a.opcode == 0x0D && a.address == kBase + 5) out.clear();
    });
    EXPECT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, 10, 3), static_cast<std::uint32_t>(Q77_ERR_TIMEOUT | Q77_ERR_CAL_STORE));
  }
  EXPECT_TRUE(same(calibration(3), (Calibration{0.0, 1.0, 0.0})));
}

TEST_F(StrainGaugeCalibration, EveryEepromAccessAndEveryPollIsRetried) {
  // The first try of every datagram goes unanswered; its resend (the same bytes) is answered.
  auto previous = std::make_shared<Bytes>();
  rack().simulator().setAnswerHook([previous](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> normal) {
    // A datagram is answered only if its bytes equal those of the one just before it. The last
    // bytes are kept in a shared object because they have to survive from one call of the hook to
    // the next.
    const bool resend = in.bytes == *previous;
    *previous = in.bytes;
    return resend ? normal : std::vector<q7700sim::Outgoing>{};
  });
  ASSERT_EQ(run([](Q77_HTRANSACT t) { return Q77_Sched7746_SetMode(t, kGauge, 0, 0xA0180000); }), 0u);
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 0, 0.5, 2.0, 0.0), 0u);
  // Neighbouring accesses of a save differ in opcode or address, so each of the 33, sixteen
  // writes, sixteen reads and the checksum, loses its first try. The timeout of 10 keeps the
  // waiting short.
  EXPECT_EQ(Q77_7746_SaveCalibrations(0, kGauge, 10, 0), 0u);
  ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 0, 0.0, 1.0, 0.0), 0u);
  EXPECT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, 10, 0), 0u);
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 0), 2.0);
  EXPECT_EQ(Q77_7746_RegisterZero(0, kGauge, 10, 0, 3), 0u);
  rack().simulator().setAnswerHook({});
}

TEST_F(StrainGaugeCalibration, WithoutAFreeTransactionNothingIsSentOrChanged) {
  std::vector<Q77_HTRANSACT> held;
  // Opens transactions until none is left; the driver has 20 of them. The routines below need one
  // of their own and must fail before anything goes out.
  for (Q77_HTRANSACT t; (t = Q77_SchedOpen(0, 0)) != nullptr;) held.push_back(t);
  ASSERT_EQ(held.size(), 20u);
  EXPECT_EQ(Q77_7746_SaveCalibrations(0, kGauge, kTimeout, 0), static_cast<std::uint32_t>(Q77_ERR_BAD_TRANSACTION | Q77_ERR_CAL_STORE));
  EXPECT_EQ(Q77_7746_RestoreCalibrations(0, kGauge, kTimeout, 0), static_cast<std::uint32_t>(Q77_ERR_BAD_TRANSACTION | Q77_ERR_CAL_STORE));
  // Sampling reports the bare status, while saving and restoring add the flag that marks a storage
  // failure.
  EXPECT_EQ(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 1), static_cast<std::uint32_t>(Q77_ERR_BAD_TRANSACTION));
  for (Q77_HTRANSACT t : held) EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  EXPECT_EQ(Q77_7746_GetOffset(0, kGauge, 0), 0.0);
  // The first byte of channel 0's record is still erased, so the refused save wrote nothing there.
  EXPECT_EQ(eeprom(0), 0xFF);
}

}  // namespace
