// Every export that takes a board handle, in every state of its session:
// never opened, open (registered, with calibrations set), closed again, and
// reopened without registering. A session that is not open takes no
// transaction (0x300, null, 0) and holds no model, so the host-side routines
// answer as for an empty port (0x700, 0.0, 0xD00) instead of reading a null
// or stale model; a reopened session starts with every port empty.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "q7700.h"
#include "support/rack_fixture.h"

namespace {

constexpr std::uint8_t kAnalog = 1, kGauge = 2, kCom = 1;
constexpr std::int32_t kTimeout = 200;

enum class State { NeverOpened, Open, Closed, Reopened };

std::string nameOf(State state) {
  switch (state) {
    case State::NeverOpened: return "NeverOpened";
    case State::Open: return "Open";
    case State::Closed: return "Closed";
    case State::Reopened: return "Reopened";
  }
  return "?";
}

// What a call gave, as a number. Markers for results that only have to lie in a range:
constexpr double kComByte = -1;  // a COM status byte, 0..0xFF: the MM answered
constexpr double kNonZero = -2;  // any value but 0.0

struct Case {
  const char* name;
  std::function<double()> call;
  double neverOpened, open, closed, reopened;
};

double code(std::uint32_t status) { return static_cast<double>(status); }
double code(std::int32_t status) { return static_cast<double>(status); }

// In this order: reads first, then what changes modules or the session.
std::vector<Case> cases() {
  constexpr double kNoTransaction = Q77_ERR_BAD_TRANSACTION;
  constexpr double kNotA7746 = Q77_ERR_WRONG_IOM;
  constexpr double kCalArgument = Q77_ERR_CAL_ARGUMENT;
  const auto com = [](std::function<std::int32_t()> call) {
    return Case{"", [call] { return code(call()); }, kNoTransaction, kComByte, kNoTransaction, kComByte};
  };
  std::vector<Case> list = {
      {"ReadStatistics (1 zeros, 2 counts)",
       [] {
         std::uint32_t stats[3] = {7, 7, 7};
         if (Q77_ReadStatistics(0, stats) != 1) return 0.0;
         return stats[0] == 0 && stats[1] == 0 && stats[2] == 0 ? 1.0 : 2.0;
       },
       1, 2, 1, 1},
      {"SchedOpen (1 a handle)",
       [] {
         Q77_HTRANSACT h = Q77_SchedOpen(0, 0);
         if (h == nullptr) return 0.0;
         Q77_SchedExecuteFinish(h, nullptr);
         return 1.0;
       },
       0, 1, 0, 1},
      {"7741_AdcCorrect", [] { return Q77_7741_AdcCorrect(0, kAnalog, 1000, 0); }, 0, kNonZero, 0, 0},
      {"7746_GetOffset", [] { return Q77_7746_GetOffset(0, kGauge, 0); }, 0, 0.5, 0, 0},
      {"7746_GetScale", [] { return Q77_7746_GetScale(0, kGauge, 0); }, 0, 2.0, 0, 0},
      {"7746_GetTare", [] { return Q77_7746_GetTare(0, kGauge, 0); }, 0, 0.25, 0, 0},
      {"7746_GetCalibratedValue (no refresh yet: below the range)",
       [] { return Q77_7746_GetCalibratedValue(0, kGauge, 0, nullptr); }, 0, -1e100, 0, 0},
      {"7746_SetCalibrations", [] { return code(Q77_7746_SetCalibrations(0, kGauge, 0, 0.5, 2.0, 0.25)); },
       kCalArgument, 0, kCalArgument, kCalArgument},
      // A sample count of 0 and channel 4 stop the routines at their last check when the model is there.
      {"7746_RegisterZero", [] { return code(Q77_7746_RegisterZero(0, kGauge, kTimeout, 0, 0)); }, kNotA7746,
       Q77_ERR_BAD_COUNT, kNotA7746, kNotA7746},
      {"7746_RegisterSpan", [] { return code(Q77_7746_RegisterSpan(0, kGauge, kTimeout, 0, 0, 1.0)); }, kNotA7746,
       Q77_ERR_BAD_COUNT, kNotA7746, kNotA7746},
      {"7746_RegisterTare", [] { return code(Q77_7746_RegisterTare(0, kGauge, kTimeout, 0, 0)); }, kNotA7746,
       Q77_ERR_BAD_COUNT, kNotA7746, kNotA7746},
      {"7746_SaveCalibrations", [] { return code(Q77_7746_SaveCalibrations(0, kGauge, kTimeout, 4)); }, kNotA7746,
       Q77_ERR_BAD_ARGUMENT2, kNotA7746, kNotA7746},
      {"7746_RestoreCalibrations", [] { return code(Q77_7746_RestoreCalibrations(0, kGauge, kTimeout, 4)); },
       kNotA7746, Q77_ERR_BAD_ARGUMENT2, kNotA7746, kNotA7746},
      {"7741_WriteEeprom", [] { return code(Q77_7741_WriteEeprom(0, kAnalog, kTimeout, 200, 0x55, 1)); },
       kNoTransaction, 0, kNoTransaction, Q77_ERR_NO_IOM + kAnalog},
  };
  const std::vector<std::pair<const char*, std::function<std::int32_t()>>> comCalls = {
      {"ComSetMode", [] { return Q77_ComSetMode(0, kCom, 24, 0x03, 0, kTimeout, 1); }},
      {"ComOpen", [] { return Q77_ComOpen(0, kCom, kTimeout, 1); }},
      {"ComSend", [] { return Q77_ComSend(0, kCom, nullptr, 0, kTimeout, 1); }},
      {"ComReceive",
       [] {
         std::uint16_t count = 0;
         return Q77_ComReceive(0, kCom, nullptr, &count, kTimeout, 1);
       }},
      {"ComGetRxCount",
       [] {
         std::uint16_t count = 0;
         return Q77_ComGetRxCount(0, kCom, &count, kTimeout, 1);
       }},
      {"ComGetTxCount",
       [] {
         std::uint16_t count = 0;
         return Q77_ComGetTxCount(0, kCom, &count, kTimeout, 1);
       }},
      {"ComClearFlags", [] { return Q77_ComClearFlags(0, kCom, kTimeout, 1); }},
      {"ComFlush", [] { return Q77_ComFlush(0, kCom, kTimeout, 1); }},
      {"ComSetBreakChar", [] { return Q77_ComSetBreakChar(0, kCom, 'x', kTimeout, 1); }},
      {"ComStartBreak", [] { return Q77_ComStartBreak(0, kCom, kTimeout, 1); }},
      {"ComEndBreak", [] { return Q77_ComEndBreak(0, kCom, kTimeout, 1); }},
      {"ComClose", [] { return Q77_ComClose(0, kCom, kTimeout, 1); }},
  };
  for (const auto& [name, call] : comCalls) {
    Case c = com(call);
    c.name = name;
    list.push_back(c);
  }
  const std::vector<Case> changing = {
      {"AttachAllIoms",
       [] {
         std::int16_t count = -1;
         return code(Q77_AttachAllIoms(0, kTimeout, &count, nullptr, nullptr, 1));
       },
       kNoTransaction, 0, kNoTransaction, 0},
      {"RegisterAllIoms",
       [] {
         std::int16_t count = -1;
         return code(Q77_RegisterAllIoms(0, kTimeout, &count, nullptr, nullptr, 1));
       },
       kNoTransaction, 0, kNoTransaction, 0},
      {"ResetIom", [] { return code(Q77_ResetIom(0, kAnalog, kTimeout, 1)); }, kNoTransaction, 0, kNoTransaction,
       0},
      {"ResetNetwork (1 online)", [] { return static_cast<double>(Q77_ResetNetwork(0)); }, 0, 1, 0, 1},
  };
  list.insert(list.end(), changing.begin(), changing.end());
  return list;
}

class SessionStates : public q77test::RackTest, public ::testing::WithParamInterface<State> {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options = q77test::withClosedBoards(1);
    options.modules = {{q77test::moduleAt(kAnalog, 7741), q77test::moduleAt(kGauge, 7746)}};
    return options;
  }
  void SetUp() override {
    RackTest::SetUp();
    rack().mm().setResetTime(std::chrono::milliseconds(0));
    if (GetParam() == State::NeverOpened) return;
    ASSERT_EQ(open(), 0u);
    ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
    ASSERT_EQ(Q77_7746_SetCalibrations(0, kGauge, 0, 0.5, 2.0, 0.25), 0u);
    if (GetParam() == State::Open) return;
    Q77_BoardClose(0);
    if (GetParam() == State::Reopened) {
      ASSERT_EQ(open(), 0u);
    }
  }
  std::uint32_t open() { return Q77_BoardOpen(0, nullptr, rack().address().c_str()); }
};

TEST_P(SessionStates, EveryBoardExportAnswersAsItsStateSays) {
  for (const Case& c : cases()) {
    double expected = c.neverOpened;
    switch (GetParam()) {
      case State::NeverOpened: break;
      case State::Open: expected = c.open; break;
      case State::Closed: expected = c.closed; break;
      case State::Reopened: expected = c.reopened; break;
    }
    const double got = c.call();
    if (expected == kComByte) {
      EXPECT_TRUE(got >= 0 && got <= 0xFF) << c.name << ": " << got;
    } else if (expected == kNonZero) {
      EXPECT_TRUE(std::isfinite(got) && got != 0.0) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, expected) << c.name;
    }
  }
  if (GetParam() == State::Open || GetParam() == State::Reopened) return;
  // A session that was not open stayed closed through all of it, and opens afterwards.
  Q77_BoardClose(0);
  EXPECT_EQ(Q77_SchedOpen(0, 0), nullptr);
  ASSERT_EQ(open(), 0u);
  std::int16_t ids[16] = {};
  EXPECT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, ids, nullptr, 1), 0u);
  EXPECT_EQ(ids[kAnalog], 7741);
  EXPECT_EQ(ids[kGauge], 7746);
  // A fresh registration: the calibrations of the last session are gone.
  EXPECT_EQ(Q77_7746_GetScale(0, kGauge, 0), 1.0);
}

INSTANTIATE_TEST_SUITE_P(AllStates, SessionStates,
                         ::testing::Values(State::NeverOpened, State::Open, State::Closed, State::Reopened),
                         [](const ::testing::TestParamInfo<State>& info) { return nameOf(info.param); });

}  // namespace
