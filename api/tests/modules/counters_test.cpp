// The counter modules 7762 and 7768 against the simulator: command bytes on
// the wire, the argument checks and where they are recorded, the counter
// cache (changed only by completed transactions, read without sending), and
// readings of simulated shafts and signals on a stepped clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "q7700.h"
#include "support/allocation_counter.h"
#include "support/registered_rack.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
using std::chrono::milliseconds;
using q77test::Append;
using q77test::WireCase;

constexpr std::uint8_t k7762 = 4, k7768 = 9, kEmpty = 12;

q7700sim::ModuleConfig counterAt(int port, int model, std::map<std::string, std::string> settings = {}) {
  q7700sim::ModuleConfig module = q77test::moduleAt(port, model);
  module.settings = std::move(settings);
  return module;
}

class Counters : public q77test::RegisteredRackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.time = time;
    options.modules = {{counterAt(k7762, 7762,
                                  {{"ch0_source", "shaft"},
                                   {"ch0_rpm", "600"},
                                   {"ch0_lines", "1000"},
                                   {"ch1_source", "signal"},
                                   {"ch1_frequency", "1000"},
                                   {"ch1_duty", "25"},
                                   {"ch2_source", "shaft"},
                                   {"ch2_rpm", "600"},
                                   {"ch2_lines", "1000"},
                                   {"ch2_direction", "reverse"}}),
                        counterAt(k7768, 7768, {{"source", "shaft"}, {"rpm", "600"}, {"lines", "1000"}})}};
    return options;
  }

  void advance(milliseconds by) { time->advance(by); }

  std::shared_ptr<q7700sim::ManualTime> time = std::make_shared<q7700sim::ManualTime>();
};

std::uint16_t word16;
std::uint32_t word32;
std::uint8_t byte8;

TEST_F(Counters, EveryExportSendsItsCommandBytes) {
  const std::vector<WireCase> cases{
      {"7762 SetControlReg",
       [](auto t) { return Q77_Sched7762_SetControlReg(t, k7762, 3, 0xA5); },
       {k7762, 4, 0x30, 0xA5}},
      {"7762 SetMode keeps bit 15 on the wire",
       [](auto t) { return Q77_Sched7762_SetMode(t, k7762, 2, 0x8123); },
       {k7762, 5, 0x21, 0x23, 0x81}},
      {"7762 GetStatus", [](auto t) { return Q77_Sched7762_GetStatus(t, k7762, 1, &word16); }, {k7762, 3, 0x12}},
      {"7762 SetPreload 1",
       [](auto t) { return Q77_Sched7762_SetPreload(t, k7762, 1, 1, 258); },
       {k7762, 7, 0x14, 0x02, 0x01, 0x00, 0x00}},
      {"7762 SetPreload 0",
       [](auto t) { return Q77_Sched7762_SetPreload(t, k7762, 0, 0, 0x12345678); },
       {k7762, 7, 0x03, 0x78, 0x56, 0x34, 0x12}},
      {"7762 GetCounts with timestamp",
       [](auto t) { return Q77_Sched7762_GetCounts(t, k7762, 3, &word32, &word16); },
       {k7762, 3, 0x36}},
      {"7762 GetCounts without",
       [](auto t) { return Q77_Sched7762_GetCounts(t, k7762, 3, &word32, nullptr); },
       {k7762, 3, 0x35}},
      {"7762 SetCommonControl",
       [](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 1000, 2); },
       {k7762, 5, 0x0F, 0xCE, 0x07}},
      {"7762 gate time 2 is gate field 0",
       [](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 2, 0); },
       {k7762, 5, 0x0F, 0x00, 0x00}},
      {"7762 gate time 3 as 2",
       [](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 3, 1); },
       {k7762, 5, 0x0F, 0x01, 0x00}},
      {"7762 PWM generator",
       [](auto t) { return Q77_Sched7762_SetModePwmGen(t, k7762, 0, 1); },
       {k7762, 10, 0x01, 0xF2, 0x28, 0x01, 0xF2, 0xA8, 0x00, 0x01}},
      {"7762 frequency measurement preloads 0 first",
       [](auto t) { return Q77_Sched7762_SetModeFreqMeas(t, k7762, 1, 0); },
       {k7762, 15, 0x13, 0x00, 0x00, 0x00, 0x00, 0x11, 0x40, 0x07, 0x11, 0x40, 0x87, 0x10, 0x01}},
      {"7762 period measurement",
       [](auto t) { return Q77_Sched7762_SetModePeriodMeas(t, k7762, 2, 1); },
       {k7762, 15, 0x23, 0x00, 0x00, 0x00, 0x00, 0x21, 0x70, 0x17, 0x21, 0x70, 0x97, 0x20, 0x01}},
      {"7762 encoder: the clock mode is not masked",
       [](auto t) { return Q77_Sched7762_SetModeEncoder(t, k7762, 3, 1, 1, 0x13); },
       {k7762, 10, 0x31, 0x30, 0x15, 0x31, 0x30, 0x95, 0x30, 0x01}},
      {"7762 pulse generator",
       [](auto t) { return Q77_Sched7762_SetModePulseGen(t, k7762, 0, 0, 1, 1); },
       {k7762, 10, 0x01, 0xF8, 0x44, 0x01, 0xF8, 0xC4, 0x00, 0x01}},
      {"7762 pulse measurement",
       [](auto t) { return Q77_Sched7762_SetModePulseMeas(t, k7762, 0, 1); },
       {k7762, 10, 0x01, 0x74, 0x07, 0x01, 0x74, 0x87, 0x00, 0x01}},

      {"7768 SetControlReg", [](auto t) { return Q77_Sched7768_SetControlReg(t, k7768, 2); }, {k7768, 4, 0x00, 0x02}},
      {"7768 SetMode", [](auto t) { return Q77_Sched7768_SetMode(t, k7768, 0x1234); }, {k7768, 5, 0x01, 0x34, 0x12}},
      {"7768 GetStatus", [](auto t) { return Q77_Sched7768_GetStatus(t, k7768, &word16); }, {k7768, 3, 0x02}},
      {"7768 SetPreload 1",
       [](auto t) { return Q77_Sched7768_SetPreload(t, k7768, 1, 7); },
       {k7768, 7, 0x04, 0x07, 0x00, 0x00, 0x00}},
      {"7768 GetCounts with timestamp",
       [](auto t) { return Q77_Sched7768_GetCounts(t, k7768, &word32, &word16); },
       {k7768, 3, 0x06}},
      {"7768 GetCounts without",
       [](auto t) { return Q77_Sched7768_GetCounts(t, k7768, &word32, nullptr); },
       {k7768, 3, 0x05}},
      {"7768 SetCommonControl",
       [](auto t) { return Q77_Sched7768_SetCommonControl(t, k7768, 16383, 3); },
       {k7768, 5, 0x0F, 0xFB, 0x7F}},
      {"7768 OutEnable 0", [](auto t) { return Q77_Sched7768_OutEnable(t, k7768, 0); }, {k7768, 3, 0x11}},
      {"7768 OutEnable 1", [](auto t) { return Q77_Sched7768_OutEnable(t, k7768, 1); }, {k7768, 3, 0x10}},
      {"7768 OutEnable 0x80", [](auto t) { return Q77_Sched7768_OutEnable(t, k7768, 0x80); }, {k7768, 3, 0x10}},
      {"7768 SetOutMode", [](auto t) { return Q77_Sched7768_SetOutMode(t, k7768, 5); }, {k7768, 4, 0x12, 5}},
      {"7768 SetAmpl",
       [](auto t) { return Q77_Sched7768_SetAmpl(t, k7768, 0x01020304); },
       {k7768, 7, 0x13, 0x04, 0x03, 0x02, 0x01}},
      {"7768 SetOutputFrq",
       [](auto t) { return Q77_Sched7768_SetOutputFrq(t, k7768, 1000); },
       {k7768, 7, 0x14, 0xE8, 0x03, 0x00, 0x00}},
      {"7768 SetPWMFrq",
       [](auto t) { return Q77_Sched7768_SetPWMFrq(t, k7768, 20000); },
       {k7768, 7, 0x15, 0x20, 0x4E, 0x00, 0x00}},
      {"7768 frequency measurement",
       [](auto t) { return Q77_Sched7768_SetModeFreqMeas(t, k7768, 1); },
       {k7768, 15, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x41, 0x07, 0x01, 0x41, 0x87, 0x00, 0x01}},
      {"7768 PWM generator",
       [](auto t) { return Q77_Sched7768_SetModePwmGen(t, k7768, 0); },
       {k7768, 10, 0x01, 0x72, 0x28, 0x01, 0x72, 0xA8, 0x00, 0x01}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentBy(c.append), std::vector<Bytes>{c.expected}) << c.name;
}

struct CheckCase {
  std::string name;
  std::uint8_t port;
  Append append;
  std::uint32_t returned;
  bool recorded;  // a later append on the same transaction returns it too
};

TEST_F(Counters, ArgumentChecksReturnTheirCodeAndRecordItWhereTheModelDoes) {
  const std::vector<CheckCase> cases{
      {"7762 SetControlReg channel 4", k7762, [](auto t) { return Q77_Sched7762_SetControlReg(t, k7762, 4, 1); }, 0xD03,
       true},
      {"7762 SetMode channel 4", k7762, [](auto t) { return Q77_Sched7762_SetMode(t, k7762, 4, 1); }, 0xD03, true},
      {"7762 GetMode channel 4", k7762, [](auto t) { return Q77_Sched7762_GetMode(t, k7762, 4, &word16); }, 0xD03,
       true},
      {"7762 GetStatus channel 4", k7762, [](auto t) { return Q77_Sched7762_GetStatus(t, k7762, 4, &word16); }, 0xD03,
       true},
      {"7762 GetCounts channel 4", k7762, [](auto t) { return Q77_Sched7762_GetCounts(t, k7762, 4, &word32, nullptr); },
       0xD03, true},
      {"7762 SetPreload index 2", k7762, [](auto t) { return Q77_Sched7762_SetPreload(t, k7762, 0, 2, 1); }, 0xD04,
       true},
      {"7762 GetPreload index 2", k7762, [](auto t) { return Q77_Sched7762_GetPreload(t, k7762, 0, 2, &word32); },
       0xD04, true},
      {"7762 SetPreload channel 4 and index 2", k7762,
       [](auto t) { return Q77_Sched7762_SetPreload(t, k7762, 4, 2, 1); }, 0xD03, true},
      {"7762 shortcut channel 4", k7762, [](auto t) { return Q77_Sched7762_SetModePeriodMeas(t, k7762, 4, 0); }, 0xD03,
       true},
      {"7762 gate time 1", k7762, [](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 1, 0); }, 0xD03, true},
      {"7762 gate time 16384", k7762, [](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 16384, 0); }, 0xD03,
       true},
      {"7762 timestamp unit 4", k7762, [](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 1000, 4); }, 0xD04,
       true},
      {"7762 both common-control arguments", k7762,
       [](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 0, 9); }, 0xD04, true},
      {"7762 on a 7768", k7768, [](auto t) { return Q77_Sched7762_SetMode(t, k7768, 0, 1); }, 0x700 + k7768, true},
      {"7762 cache read on a 7768", k7768, [](auto t) { return Q77_Sched7762_GetMode(t, k7768, 0, &word16); },
       0x700 + k7768, true},
      {"7762 on an empty port", kEmpty, [](auto t) { return Q77_Sched7762_GetStatus(t, kEmpty, 0, &word16); },
       0x600 + kEmpty, true},
      {"7762 port 255", k7762, [](auto t) { return Q77_Sched7762_SetControlReg(t, 255, 0, 1); }, 0xD03, true},
      {"7762 port 16", k7762, [](auto t) { return Q77_Sched7762_SetControlReg(t, 16, 0, 1); }, 0xD02, true},
      {"7762 the port is checked before the channel", k7768,
       [](auto t) { return Q77_Sched7762_SetControlReg(t, k7768, 4, 1); }, 0x700 + k7768, true},

      {"7768 on a 7762", k7762, [](auto t) { return Q77_Sched7768_SetMode(t, k7762, 1); }, 0x700 + k7762, true},
      {"7768 cache read on a 7762", k7762, [](auto t) { return Q77_Sched7768_GetPreload(t, k7762, 0, &word32); },
       0x700 + k7762, true},
      {"7768 generator on a 7762", k7762, [](auto t) { return Q77_Sched7768_SetPWMFrq(t, k7762, 1); }, 0x700 + k7762,
       true},
      {"7768 SetPreload index 2", k7768, [](auto t) { return Q77_Sched7768_SetPreload(t, k7768, 2, 1); }, 0xD04, false},
      {"7768 GetPreload index 2", k7768, [](auto t) { return Q77_Sched7768_GetPreload(t, k7768, 2, &word32); }, 0xD04,
       false},
      {"7768 index before the port", k7762, [](auto t) { return Q77_Sched7768_SetPreload(t, k7762, 2, 1); }, 0xD04,
       false},
      {"7768 gate time 0", k7768, [](auto t) { return Q77_Sched7768_SetCommonControl(t, k7768, 0, 0); }, 0xD03, false},
      {"7768 timestamp unit 4", k7768, [](auto t) { return Q77_Sched7768_SetCommonControl(t, k7768, 2, 4); }, 0xD04,
       false},
      {"7768 both common-control arguments", k7768,
       [](auto t) { return Q77_Sched7768_SetCommonControl(t, k7768, 0, 9); }, 0xD03, false},
      {"7768 common-control arguments before the port", k7762,
       [](auto t) { return Q77_Sched7768_SetCommonControl(t, k7762, 0, 0); }, 0xD03, false},

      {"7762 null Status", k7762, [](auto t) { return Q77_Sched7762_GetStatus(t, k7762, 0, nullptr); }, 0xD03, true},
      {"7762 null Counts", k7762, [](auto t) { return Q77_Sched7762_GetCounts(t, k7762, 0, nullptr, &word16); }, 0xD03,
       true},
      {"7762 null Mode", k7762, [](auto t) { return Q77_Sched7762_GetMode(t, k7762, 0, nullptr); }, 0xD03, true},
      {"7762 null DataVal", k7762, [](auto t) { return Q77_Sched7762_GetPreload(t, k7762, 0, 1, nullptr); }, 0xD03,
       true},
      {"7762 null GateTime", k7762, [](auto t) { return Q77_Sched7762_GetCommonControl(t, k7762, nullptr, &byte8); },
       0xD03, true},
      {"7762 null TimestampRes", k7762,
       [](auto t) { return Q77_Sched7762_GetCommonControl(t, k7762, &word16, nullptr); }, 0xD03, true},
      {"7768 null Status", k7768, [](auto t) { return Q77_Sched7768_GetStatus(t, k7768, nullptr); }, 0xD03, true},
      {"7768 null Counts", k7768, [](auto t) { return Q77_Sched7768_GetCounts(t, k7768, nullptr, nullptr); }, 0xD03,
       true},
      {"7768 null Mode", k7768, [](auto t) { return Q77_Sched7768_GetMode(t, k7768, nullptr); }, 0xD03, true},
      {"7768 null DataVal", k7768, [](auto t) { return Q77_Sched7768_GetPreload(t, k7768, 0, nullptr); }, 0xD03, true},
      {"7768 null common-control outputs", k7768,
       [](auto t) { return Q77_Sched7768_GetCommonControl(t, k7768, nullptr, nullptr); }, 0xD03, true},
  };
  for (const auto& c : cases) {
    q77test::WireCapture wire(rack().simulator());
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(c.append(t), c.returned) << c.name;
    // A valid append afterwards: refused with the recorded code, or accepted.
    EXPECT_EQ(Q77_Sched7700_Nop(t, k7762), c.recorded ? c.returned : 0u) << c.name;
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), c.recorded ? c.returned : 0u) << c.name;
    // Nothing of the refused action went out: only the no-op, when the transaction survived.
    const std::vector<Bytes> expected = c.recorded ? std::vector<Bytes>{} : std::vector<Bytes>{{k7762, 3, 0xFF}};
    EXPECT_EQ(wire.datagrams(), expected) << c.name;
  }
}

TEST_F(Counters, HandlesThatNameNoTransactionAreRefused) {
  Q77_HTRANSACT stale = Q77_SchedOpen(0, 0);
  ASSERT_EQ(Q77_SchedExecute(stale, 1000, nullptr), 0u);
  EXPECT_EQ(Q77_Sched7762_SetModeEncoder(stale, k7762, 0, 0, 0, 3), 0x300u);
  EXPECT_EQ(Q77_Sched7762_GetMode(stale, k7762, 0, &word16), 0x300u);
  EXPECT_EQ(Q77_Sched7768_SetModeFreqMeas(stale, k7768, 1), 0x300u);
  EXPECT_EQ(Q77_Sched7768_SetCommonControl(stale, k7768, 0, 9), 0x300u);
  // The 7768 checks the preload index even before the handle.
  EXPECT_EQ(Q77_Sched7768_SetPreload(stale, k7768, 2, 0), 0xD04u);
  EXPECT_EQ(Q77_Sched7768_SetPreload(nullptr, k7768, 0, 0), 0x300u);
}

TEST_F(Counters, CacheReadsDeliverWhatTheTransactionsBeforeThemSet) {
  ASSERT_EQ(run([](auto t) {
              Q77_Sched7762_SetMode(t, k7762, 2, 0x8123);
              Q77_Sched7762_SetCommonControl(t, k7762, 1000, 2);
              Q77_Sched7768_SetMode(t, k7768, 0xFFFF);
              return Q77_Sched7768_SetCommonControl(t, k7768, 7, 1);
            }),
            0u);
  std::uint16_t mode7762 = 0, gate7762 = 0, mode7768 = 0, gate7768 = 0;
  std::uint8_t res7762 = 9, res7768 = 9;
  const std::vector<Bytes> sent = sentBy([&](auto t) {
    Q77_Sched7762_GetMode(t, k7762, 2, &mode7762);
    Q77_Sched7762_GetCommonControl(t, k7762, &gate7762, &res7762);
    Q77_Sched7768_GetMode(t, k7768, &mode7768);
    return Q77_Sched7768_GetCommonControl(t, k7768, &gate7768, &res7768);
  });
  EXPECT_TRUE(sent.empty()) << "cache reads alone send nothing";
  EXPECT_EQ(mode7762, 0x0123);
  EXPECT_EQ(gate7762, 499);  // the gate field, GateTime / 2 - 1
  EXPECT_EQ(res7762, 2);
  EXPECT_EQ(mode7768, 0x7FFF);
  EXPECT_EQ(gate7768, 2);
  EXPECT_EQ(res7768, 1);
}

TEST_F(Counters, AReadLaterInTheSameTransactionSeesTheValueSetEarlierInIt) {
  std::uint32_t before = 7, after = 7, other = 7, before68 = 7, after68 = 7;
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7762_GetPreload(t, k7762, 1, 1, &before);
              Q77_Sched7762_SetPreload(t, k7762, 1, 1, 258);
              Q77_Sched7762_GetPreload(t, k7762, 1, 1, &after);
              Q77_Sched7762_GetPreload(t, k7762, 1, 0, &other);
              Q77_Sched7768_GetPreload(t, k7768, 0, &before68);
              Q77_Sched7768_SetPreload(t, k7768, 0, 0xDEADBEEF);
              return Q77_Sched7768_GetPreload(t, k7768, 0, &after68);
            }),
            0u);
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(after, 258u);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(before68, 0u);
  EXPECT_EQ(after68, 0xDEADBEEFu);
}

TEST_F(Counters, TheCacheChangesOnlyWhenATransactionCompletes) {
  ASSERT_EQ(run([](auto t) { return Q77_Sched7762_SetMode(t, k7762, 0, 0x0111); }), 0u);
  const auto cachedMode = [&] {
    std::uint16_t mode = 0xEEEE;
    EXPECT_EQ(run([&](auto t) { return Q77_Sched7762_GetMode(t, k7762, 0, &mode); }), 0u);
    return mode;
  };

  // Unanswered: the handlers never run.
  rack().mm().setOffline(true);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7762_SetMode(t, k7762, 0, 0x0222); }, 50), 0xA00u);
  rack().mm().setOffline(false);
  EXPECT_EQ(cachedMode(), 0x0111);

  // A failure recorded while appending: nothing is sent, nothing cached.
  EXPECT_EQ(run([](auto t) {
              Q77_Sched7762_SetMode(t, k7762, 0, 0x0333);
              return Q77_Sched7762_SetControlReg(t, k7762, 4, 1);
            }),
            0xD03u);
  EXPECT_EQ(cachedMode(), 0x0111);

  // An answer that fails the response check.
  rack().simulator().setAnswerHook([](const q7700sim::Incoming&, std::vector<q7700sim::Outgoing> out) {
    for (auto& o : out) o.bytes.push_back(0);
    return out;
  });
  EXPECT_EQ(run([](auto t) { return Q77_Sched7762_SetMode(t, k7762, 0, 0x0444); }), 0x400u + k7762);
  rack().simulator().setAnswerHook({});
  EXPECT_EQ(cachedMode(), 0x0111);

  // A module flag is reported after the handlers ran: the cache has the new value.
  rack().mm().setStatusFlags(k7762, 0x01);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7762_SetMode(t, k7762, 0, 0x0555); }), 0xC00u + k7762);
  rack().mm().clearStatusFlags(k7762, 0x01);
  EXPECT_EQ(cachedMode(), 0x0555);
}

TEST_F(Counters, CountsAndStatusArriveLeastSignificantByteFirst) {
  // The answers as a module would give them, whatever the simulator's counters hold.
  rack().simulator().setAnswerHook([](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> out) {
    const auto answer = [&](Bytes bytes) {
      if (!out.empty()) out.front().bytes = std::move(bytes);
    };
    if (in.bytes.size() >= 3 && in.bytes[2] == 0x36) answer({k7762, 9, 0, 0xE8, 0x03, 0x00, 0x00, 0x64, 0x00});
    if (in.bytes.size() >= 3 && in.bytes[2] == 0x02) answer({k7768, 5, 0, 0x34, 0x12});
    if (in.bytes.size() >= 3 && in.bytes[2] == 0x05) answer({k7768, 7, 0, 0x04, 0x03, 0x02, 0x01});
    return out;
  });
  std::uint32_t counts = 0, shortCounts = 0;
  std::uint16_t timestamp = 0, status = 0;
  EXPECT_EQ(run([&](auto t) { return Q77_Sched7762_GetCounts(t, k7762, 3, &counts, &timestamp); }), 0u);
  EXPECT_EQ(run([&](auto t) { return Q77_Sched7768_GetStatus(t, k7768, &status); }), 0u);
  EXPECT_EQ(run([&](auto t) { return Q77_Sched7768_GetCounts(t, k7768, &shortCounts, nullptr); }), 0u);
  EXPECT_EQ(counts, 1000u);
  EXPECT_EQ(timestamp, 100u);
  EXPECT_EQ(status, 0x1234u);
  EXPECT_EQ(shortCounts, 0x01020304u);
}

TEST_F(Counters, ANewModuleAtThePortStartsFromAnEmptyCacheTheSameOneKeepsIt) {
  ASSERT_EQ(run([](auto t) {
              Q77_Sched7762_SetModeEncoder(t, k7762, 3, 1, 1, 3);
              Q77_Sched7762_SetPreload(t, k7762, 3, 1, 99);
              Q77_Sched7762_SetPreload(t, k7762, 0, 0, 11);
              return Q77_Sched7762_SetCommonControl(t, k7762, 100, 3);
            }),
            0u);
  struct Cache {
    std::uint16_t mode3 = 0xEEEE, gate = 0xEEEE;
    std::uint8_t res = 0xEE;
    std::uint32_t preload31 = 0xEEEE, preload00 = 0xEEEE;
  };
  const auto read = [&] {
    Cache c;
    EXPECT_EQ(run([&](auto t) {
                Q77_Sched7762_GetMode(t, k7762, 3, &c.mode3);
                Q77_Sched7762_GetPreload(t, k7762, 3, 1, &c.preload31);
                Q77_Sched7762_GetPreload(t, k7762, 0, 0, &c.preload00);
                return Q77_Sched7762_GetCommonControl(t, k7762, &c.gate, &c.res);
              }),
              0u);
    return c;
  };
  ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  Cache kept = read();
  EXPECT_EQ(kept.mode3, 0x1430);
  EXPECT_EQ(kept.preload31, 99u);
  EXPECT_EQ(kept.preload00, 11u);
  EXPECT_EQ(kept.gate, 49);
  EXPECT_EQ(kept.res, 3);

  // Another model, then a 7762 again: every channel's entries are cleared.
  std::int16_t models[16] = {};
  rack().mm().plug(k7762, 7768);
  Q77_RegisterAllIoms(0, 1000, nullptr, models, nullptr, 1);
  ASSERT_EQ(models[k7762], 7768);
  rack().mm().plug(k7762, 7762);
  Q77_RegisterAllIoms(0, 1000, nullptr, models, nullptr, 1);
  ASSERT_EQ(models[k7762], 7762);
  Cache cleared = read();
  EXPECT_EQ(cleared.mode3, 0);
  EXPECT_EQ(cleared.preload31, 0u);
  EXPECT_EQ(cleared.preload00, 0u);
  EXPECT_EQ(cleared.gate, 0);
  EXPECT_EQ(cleared.res, 0);
}

TEST_F(Counters, BuildingAndCompletingCounterTransactionsAllocatesNothing) {
  std::uint32_t counts = 0, preload = 0;
  std::uint16_t timestamp = 0, status = 0, mode = 0, gate = 0;
  std::uint8_t res = 0;
  std::uint32_t failures = 0;
  q77test::startCountingAllocations();
  for (int i = 0; i < 20; ++i) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
    Q77_Sched7762_SetModeFreqMeas(t, k7762, 1, 1);
    Q77_Sched7762_SetCommonControl(t, k7762, 1000, 3);
    Q77_Sched7762_GetCounts(t, k7762, 0, &counts, &timestamp);
    Q77_Sched7762_GetStatus(t, k7762, 0, &status);
    Q77_Sched7762_GetPreload(t, k7762, 1, 0, &preload);
    Q77_Sched7762_GetCommonControl(t, k7762, &gate, &res);
    Q77_Sched7768_SetModeEncoder(t, k7768, 0, 0, 3);
    Q77_Sched7768_SetOutputFrq(t, k7768, 50);
    Q77_Sched7768_GetCounts(t, k7768, &counts, nullptr);
    Q77_Sched7768_GetMode(t, k7768, &mode);
    failures += Q77_SchedExecute(t, 1000, nullptr) != 0;
  }
  const long allocations = q77test::stopCountingAllocations();
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(allocations, 0);
}

TEST_F(Counters, AModuleResetClearsTheCacheOfThatPortOnly) {
  ASSERT_EQ(run([](auto t) {
              Q77_Sched7762_SetMode(t, k7762, 1, 0x0033);
              return Q77_Sched7768_SetMode(t, k7768, 0x0044);
            }),
            0u);
  ASSERT_EQ(Q77_ResetIom(0, k7762, 1000, 1), 0u);
  std::uint16_t mode7762 = 0xEEEE, mode7768 = 0xEEEE;
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7762_GetMode(t, k7762, 1, &mode7762);
              return Q77_Sched7768_GetMode(t, k7768, &mode7768);
            }),
            0u);
  EXPECT_EQ(mode7762, 0);
  EXPECT_EQ(mode7768, 0x0044);
}

// ---- Simulated inputs, read on the simulator's clock ----------------------

// Latches channel chan (the 7768 when chan is negative) and reads the latch.
struct Latch {
  std::uint32_t counts = 0;
  std::uint16_t timestamp = 0;
};

class CountersOnTheClock : public Counters {
 protected:
  Latch latch(int chan) {
    Latch l;
    EXPECT_EQ(run([&](auto t) {
                if (chan < 0) {
                  Q77_Sched7768_SetControlReg(t, k7768, 2);
                  return Q77_Sched7768_GetCounts(t, k7768, &l.counts, &l.timestamp);
                }
                const auto c = static_cast<std::uint8_t>(chan);
                Q77_Sched7762_SetControlReg(t, k7762, c, 2);
                return Q77_Sched7762_GetCounts(t, k7762, c, &l.counts, &l.timestamp);
              }),
              0u);
    return l;
  }

  std::uint32_t counts(std::uint8_t chan) {
    std::uint32_t value = 0;
    EXPECT_EQ(run([&](auto t) { return Q77_Sched7762_GetCounts(t, k7762, chan, &value, nullptr); }), 0u);
    return value;
  }
};

TEST_F(CountersOnTheClock, AnEncoderAt600RpmWith1000LinesCounts40000PerSecondInX4) {
  ASSERT_EQ(run([](auto t) {
              Q77_Sched7762_SetCommonControl(t, k7762, 1000, 3);  // timestamps in ms
              Q77_Sched7762_SetModeEncoder(t, k7762, 0, 0, 0, 3);
              Q77_Sched7762_SetModeEncoder(t, k7762, 2, 0, 0, 3);  // the same shaft turning in reverse
              return Q77_Sched7768_SetModeEncoder(t, k7768, 0, 0, 3);
            }),
            0u);
  advance(milliseconds(3));
  Latch last = latch(0), lastReverse = latch(2), last7768 = latch(-1);
  for (int second = 1; second <= 3; ++second) {
    advance(milliseconds(1000));
    const Latch now = latch(0), reverse = latch(2), now7768 = latch(-1);
    const auto forward = static_cast<std::int32_t>(now.counts - last.counts);
    const auto backward = static_cast<std::int32_t>(reverse.counts - lastReverse.counts);
    const auto motor = static_cast<std::int32_t>(now7768.counts - last7768.counts);
    EXPECT_NEAR(forward, 40000, 1) << "second " << second;
    EXPECT_NEAR(backward, -40000, 1) << "second " << second;
    EXPECT_NEAR(motor, 40000, 1) << "second " << second;
    EXPECT_EQ(static_cast<std::uint16_t>(now.timestamp - last.timestamp), 1000) << "second " << second;
    std::printf("encoder, second %d: %d counts forward, %d in reverse, %d on the 7768; latched %u at %u ms\n", second,
                forward, backward, motor, now.counts, now.timestamp);
    last = now, lastReverse = reverse, last7768 = now7768;
  }
}

TEST_F(CountersOnTheClock, TheClockModesCountTheShaftsEdges) {
  const struct {
    std::uint16_t clockMode;
    std::int32_t perSecond;
  } rows[] = {{0, 10000}, {1, 10000}, {2, 20000}, {3, 40000}, {4, 10000}, {5, 10000}, {6, 20000}};
  for (const auto& row : rows) {
    ASSERT_EQ(run([&](auto t) { return Q77_Sched7762_SetModeEncoder(t, k7762, 0, 0, 0, row.clockMode); }), 0u);
    const Latch first = latch(0);
    advance(milliseconds(500));
    const Latch second = latch(0);
    EXPECT_NEAR(static_cast<std::int32_t>(second.counts - first.counts), row.perSecond / 2, 1)
        << "clock mode " << row.clockMode;
  }
}

TEST_F(CountersOnTheClock, AFrequencyMeasurementOfA1kHzSignalWithGateTime1000MsReads1000) {
  ASSERT_EQ(run([](auto t) {
              Q77_Sched7762_SetCommonControl(t, k7762, 1000, 0);
              return Q77_Sched7762_SetModeFreqMeas(t, k7762, 1, 1);  // X from the gate-time generator
            }),
            0u);
  advance(milliseconds(2600));
  const std::uint32_t first = counts(1);
  advance(milliseconds(1000));
  const std::uint32_t second = counts(1);
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(second, 1000u);
  std::printf("frequency of the 1 kHz signal over a 1000 ms gate: %u, then %u\n", first, second);

  // A 250 ms gate counts a quarter of that.
  ASSERT_EQ(run([](auto t) { return Q77_Sched7762_SetCommonControl(t, k7762, 250, 0); }), 0u);
  advance(milliseconds(600));
  EXPECT_EQ(counts(1), 250u);
}

TEST_F(CountersOnTheClock, PeriodAndPulseMeasurementsCountThe20MHzClock) {
  // The signal on channel 1 is 1 kHz with 25 % duty: 20,000 ticks a period, 5,000 high.
  const struct {
    const char* what;
    Append mode;
    std::uint32_t ticks;
  } rows[] = {
      {"period, X active high", [](auto t) { return Q77_Sched7762_SetModePeriodMeas(t, k7762, 1, 0); }, 20000},
      {"period, X active low", [](auto t) { return Q77_Sched7762_SetModePeriodMeas(t, k7762, 1, 1); }, 20000},
      {"pulse width, X active high", [](auto t) { return Q77_Sched7762_SetModePulseMeas(t, k7762, 1, 1); }, 5000},
      {"pulse width, X active low", [](auto t) { return Q77_Sched7762_SetModePulseMeas(t, k7762, 1, 0); }, 15000},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(run(row.mode), 0u) << row.what;
    advance(milliseconds(7));
    const std::uint32_t reading = counts(1);
    EXPECT_EQ(reading, row.ticks) << row.what;
    std::printf("%s of the 1 kHz signal: %u ticks of 20 MHz\n", row.what, reading);
  }
}

}  // namespace
