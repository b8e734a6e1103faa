// Every export with a pointer argument, given a null where it needs a value:
// the scheduling exports record 0xD03 in the transaction, which then sends
// nothing; the COM exports return 0xD03 without a transaction; the exports
// without a status return 0 or do nothing. The pointers the interface calls
// optional keep working as null.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "q7700.h"
#include "support/rack_fixture.h"

namespace {

using q77test::moduleAt;
using q77test::readStatistics;

// Passes null pointers to the library's exports against a rack with four modules and checks the
// code that comes back, the output variables and the traffic counters. The fixture opens the rack
// and registers its modules; schedulingCases() then supplies calls that take a transaction, and
// one test runs each of them in a transaction of its own. The COM test makes the same
// before-and-after comparison of the counters without a transaction. The last two tests cover
// exports that report no error and calls for which null is a valid argument.
constexpr std::uint8_t k7723 = 1, k7727 = 2, k7729 = 3, k7785 = 4;

// Ports 1 to 4 of one MM hold one module of each model used, so a scheduling call is refused for
// its pointer and not for an empty port or a wrong model.
class NullPointers : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    // The outer list has one entry per MM and the inner one that MM's modules. There is a single
    // inner list, so everything here sits on board 0, the handle the tests pass.
    options.modules = {{moduleAt(k7723, 7723), moduleAt(k7727, 7727), moduleAt(k7729, 7729), moduleAt(k7785, 7785)}};
    return options;
  }
  void SetUp() override {
    // The base class has to bring up the rack before the registration below can reach it. If that
    // assertion fails, gtest skips the test body.
    RackTest::SetUp();
    // Module-family actions need their model registered to get as far as their pointers.
    ASSERT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
  }
};

struct SchedulingCase {
  std::string name;
  // Takes the transaction as an argument instead of opening one, so the test can put a valid read
  // before the call and a valid command after it.
  std::function<std::uint32_t(Q77_HTRANSACT)> call;
};

// One case per pointer of every scheduling export.
std::vector<SchedulingCase> schedulingCases() {
  // The lambdas copy this pointer with [=], because they run after this function has returned.
  std::uint8_t* const none = nullptr;
  // Static for the same reason: the lambdas use its address later, when an ordinary local would be
  // gone. It stands in for the valid pointer of a two-pointer export, so that just the other one
  // is null.
  static std::uint8_t spare = 0;
  std::vector<SchedulingCase> cases = {
      {"Sched7700_IomGetProductID", [](Q77_HTRANSACT t) { return Q77_Sched7700_IomGetProductID(t, k7785, nullptr); }},
      {"Sched7700_IomGetProductID MM", [](Q77_HTRANSACT t) { return Q77_Sched7700_IomGetProductID(t, Q77_MM_PORT, nullptr); }},
      {"Sched7700_GetFirmwareVersion", [](Q77_HTRANSACT t) { return Q77_Sched7700_GetFirmwareVersion(t, k7785, nullptr); }},
      {"Sched7700_GetAddress", [](Q77_HTRANSACT t) { return Q77_Sched7700_GetAddress(t, k7785, nullptr); }},
      {"Sched7705_GetLinkStatus", [](Q77_HTRANSACT t) { return Q77_Sched7705_GetLinkStatus(t, nullptr); }},
      {"Sched7705_GetInterlocks", [](Q77_HTRANSACT t) { return Q77_Sched7705_GetInterlocks(t, nullptr); }},
      {"Sched7723_SetModes", [=](Q77_HTRANSACT t) { return Q77_Sched7723_SetModes(t, k7723, none); }},
      {"Sched7723_GetModes", [=](Q77_HTRANSACT t) { return Q77_Sched7723_GetModes(t, k7723, none); }},
      {"Sched7723_SetModes32", [=](Q77_HTRANSACT t) { return Q77_Sched7723_SetModes32(t, k7723, none); }},
      {"Sched7723_GetModes32", [=](Q77_HTRANSACT t) { return Q77_Sched7723_GetModes32(t, k7723, none); }},
      {"Sched7723_GetPwmRatio on", [=](Q77_HTRANSACT t) { return Q77_Sched7723_GetPwmRatio(t, k7723, 0, none, &spare); }},
      {"Sched7723_GetPwmRatio off", [=](Q77_HTRANSACT t) { return Q77_Sched7723_GetPwmRatio(t, k7723, 0, &spare, none); }},
      {"Sched7723_GetPwmRatio both", [=](Q77_HTRANSACT t) { return Q77_Sched7723_GetPwmRatio(t, k7723, 0, none, none); }},
      {"Sched7723_GetInputs", [=](Q77_HTRANSACT t) { return Q77_Sched7723_GetInputs(t, k7723, none); }},
      {"Sched7723_GetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7723_GetOutputs(t, k7723, none); }},
      {"Sched7723_SetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7723_SetOutputs(t, k7723, none); }},
      {"Sched7727_GetInputs", [=](Q77_HTRANSACT t) { return Q77_Sched7727_GetInputs(t, k7727, none); }},
      {"Sched7727_GetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7727_GetOutputs(t, k7727, none); }},
      {"Sched7727_SetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7727_SetOutputs(t, k7727, none); }},
      {"Sched7727_SetModes", [=](Q77_HTRANSACT t) { return Q77_Sched7727_SetModes(t, k7727, none); }},
      {"Sched7727_GetModes", [=](Q77_HTRANSACT t) { return Q77_Sched7727_GetModes(t, k7727, none); }},
      {"Sched7727_GetPwmRatio", [=](Q77_HTRANSACT t) { return Q77_Sched7727_GetPwmRatio(t, k7727, 0, none, &spare); }},
      {"Sched7729_GetInputs", [=](Q77_HTRANSACT t) { return Q77_Sched7729_GetInputs(t, k7729, none); }},
      {"Sched7729_GetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7729_GetOutputs(t, k7729, none); }},
      {"Sched7729_SetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7729_SetOutputs(t, k7729, none); }},
      {"Sched7729_SetModes", [=](Q77_HTRANSACT t) { return Q77_Sched7729_SetModes(t, k7729, none); }},
      {"Sched7729_GetModes", [=](Q77_HTRANSACT t) { return Q77_Sched7729_GetModes(t, k7729, none); }},
      {"Sched7729_GetPwmRatio", [=](Q77_HTRANSACT t) { return Q77_Sched7729_GetPwmRatio(t, k7729, 0, &spare, none); }},
      {"Sched7785_GetInputs", [=](Q77_HTRANSACT t) { return Q77_Sched7785_GetInputs(t, k7785, none); }},
      {"Sched7785_GetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7785_GetOutputs(t, k7785, none); }},
      {"Sched7785_SetOutputs", [=](Q77_HTRANSACT t) { return Q77_Sched7785_SetOutputs(t, k7785, none); }},
  };
  return cases;
}

// The error sticks to the transaction: the null call records it, the valid Nop after it gets the
// same code back, and the execute returns it again instead of sending. The read queued before the
// null call is dropped with the rest.
TEST_F(NullPointers, EverySchedulingExportRecordsD03AndTheTransactionSendsNothing) {
  for (const SchedulingCase& c : schedulingCases()) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a counter that moves is blamed on the case named in the trace.
    const q77test::Statistics before = readStatistics();
    Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
    ASSERT_NE(t, nullptr);
    // A good read first: its variable must stay as it is, since nothing runs.
    std::int16_t product = -1;
    ASSERT_EQ(Q77_Sched7700_IomGetProductID(t, k7785, &product), 0u);
    EXPECT_EQ(c.call(t), Q77_ERR_NULL_POINTER);
    EXPECT_EQ(Q77_Sched7700_Nop(t, k7785), Q77_ERR_NULL_POINTER);  // the failure stays
    // No finish call follows: the execute ends the use of the transaction even when it fails, and
    // the next case opens another.
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), Q77_ERR_NULL_POINTER);
    // Had the queued read run, this would be 7785, the model at port 4.
    EXPECT_EQ(product, -1);
    EXPECT_EQ(readStatistics(), before);
  }
}

TEST_F(NullPointers, ComExportsReturnD03AndSendNothing) {
  std::uint8_t data[4] = {};
  std::uint16_t count = 4;
  // These lambdas may capture locals by reference, unlike those of schedulingCases(), since they
  // run while data and count still exist.
  const struct {
    const char* name;
    std::function<std::int32_t()> call;
  } cases[] = {
      {"ComSend", [] { return Q77_ComSend(0, 1, nullptr, 5, 1000, 1); }},
      {"ComReceive data", [&] { return Q77_ComReceive(0, 1, nullptr, &count, 1000, 1); }},
      {"ComReceive count", [&] { return Q77_ComReceive(0, 1, data, nullptr, 1000, 1); }},
      {"ComGetRxCount", [] { return Q77_ComGetRxCount(0, 1, nullptr, 1000, 1); }},
      {"ComGetTxCount", [] { return Q77_ComGetTxCount(0, 1, nullptr, 1000, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const q77test::Statistics before = readStatistics();
    // Goes in as the room in the buffer and comes back as the bytes delivered, so it is set again
    // for each case. With a leftover 0 the receive would ask for nothing, and a null data pointer
    // would then be accepted.
    count = 4;
    // The COM exports return a signed value, hence the cast of the unsigned code.
    EXPECT_EQ(c.call(), static_cast<std::int32_t>(Q77_ERR_NULL_POINTER));
    EXPECT_EQ(readStatistics(), before);
  }
  // A receive that could not take its bytes delivered none.
  count = 4;
  Q77_ComReceive(0, 1, nullptr, &count, 1000, 1);
  EXPECT_EQ(count, 0u);
}

TEST_F(NullPointers, ExportsWithoutAStatusReturnZeroOrDoNothing) {
  EXPECT_EQ(Q77_ReadStatistics(0, nullptr), 0);
  std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
  // Each side is null once; the array must come through both calls unchanged.
  Q77_CopyAny(nullptr, bytes.data(), 4);
  Q77_CopyAny(bytes.data(), nullptr, 4);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST_F(NullPointers, OptionalPointersMayBeNull) {
  EXPECT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);

  std::int16_t product = 0;
  Q77_HTRANSACT t = Q77_SchedOpen(0, 1);
  Q77_Sched7700_IomGetProductID(t, k7785, &product);
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), 0u);
  EXPECT_EQ(product, 7785);

  t = Q77_SchedOpen(0, 1);
  Q77_Sched7700_Nop(t, k7785);
  // Start, wait and finish are the three steps that Q77_SchedExecute does in one call. The wait
  // already returns the result, but the finish still has to follow to end the transaction's use.
  ASSERT_EQ(Q77_SchedExecuteStart(t, 1000), 0u);
  EXPECT_EQ(Q77_SchedExecuteWait(t), 0u);
  EXPECT_EQ(Q77_SchedExecuteFinish(t, nullptr), 0u);

  // No bytes to send or take: the data pointer is not needed.
  EXPECT_LT(Q77_ComSend(0, 1, nullptr, 0, 1000, 1), 0x100);
  std::uint16_t none = 0;
  // Values below 0x100 pass, so a non-zero low byte is no failure here, while 0xD03 would be.
  EXPECT_LT(Q77_ComReceive(0, 1, nullptr, &none, 1000, 1), 0x100);
  EXPECT_EQ(none, 0u);
}

}  // namespace
