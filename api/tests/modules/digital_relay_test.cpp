// The digital I/O modules 7723, 7727, 7729 and the relay module 7785,
// against the simulator: command bytes on the wire, read-backs, frame
// splitting, port checks, PWM reads and the masked status bits.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "q7700.h"
#include "support/registered_rack.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
using q77test::WireCase;

constexpr std::uint8_t k7723 = 1, k7727 = 2, k7729 = 3, k7785 = 7, kEmpty = 9;

class DigitalModules : public q77test::RegisteredRackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(k7723, 7723, 0x0102), q77test::moduleAt(k7727, 7727),
                        q77test::moduleAt(k7729, 7729), q77test::moduleAt(k7785, 7785)}};
    return options;
  }
};

std::uint8_t sink[8];
std::uint8_t onSink, offSink;
const std::uint8_t kSix[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const std::uint8_t kFour[4] = {0x0F, 0xF0, 0x81, 0x18};
const std::uint8_t kTwo[2] = {0xA5, 0x3C};
const std::uint8_t kOne[1] = {0x81};

TEST_F(DigitalModules, EveryExportSendsItsCommandBytes) {
  const std::vector<WireCase> cases{
      {"7723 SetModes", [](auto t) { return Q77_Sched7723_SetModes(t, k7723, kFour); }, {k7723, 4, 0x00, 0x0F}},
      {"7723 GetModes", [](auto t) { return Q77_Sched7723_GetModes(t, k7723, sink); }, {k7723, 3, 0x01}},
      {"7723 SetModes32", [](auto t) { return Q77_Sched7723_SetModes32(t, k7723, kFour); },
       {k7723, 7, 0x07, 0x0F, 0xF0, 0x81, 0x18}},
      {"7723 GetModes32", [](auto t) { return Q77_Sched7723_GetModes32(t, k7723, sink); }, {k7723, 3, 0x08}},
      {"7723 SetPwmRatio", [](auto t) { return Q77_Sched7723_SetPwmRatio(t, k7723, 31, 10, 255); },
       {k7723, 6, 0x02, 31, 10, 255}},
      {"7723 GetPwmRatio", [](auto t) { return Q77_Sched7723_GetPwmRatio(t, k7723, 5, &onSink, &offSink); },
       {k7723, 4, 0x03, 5}},
      {"7723 GetInputs", [](auto t) { return Q77_Sched7723_GetInputs(t, k7723, sink); }, {k7723, 3, 0x04}},
      {"7723 GetOutputs", [](auto t) { return Q77_Sched7723_GetOutputs(t, k7723, sink); }, {k7723, 3, 0x05}},
      {"7723 SetOutputs", [](auto t) { return Q77_Sched7723_SetOutputs(t, k7723, kSix); },
       {k7723, 9, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},

      {"7727 GetInputs", [](auto t) { return Q77_Sched7727_GetInputs(t, k7727, sink); }, {k7727, 3, 0x00}},
      {"7727 GetOutputs", [](auto t) { return Q77_Sched7727_GetOutputs(t, k7727, sink); }, {k7727, 3, 0x01}},
      {"7727 SetOutputs", [](auto t) { return Q77_Sched7727_SetOutputs(t, k7727, kTwo); }, {k7727, 4, 0x02, 0xA5}},
      {"7727 SetModes", [](auto t) { return Q77_Sched7727_SetModes(t, k7727, kTwo); }, {k7727, 4, 0x03, 0xA5}},
      {"7727 GetModes", [](auto t) { return Q77_Sched7727_GetModes(t, k7727, sink); }, {k7727, 3, 0x04}},
      {"7727 SetPwmRatio", [](auto t) { return Q77_Sched7727_SetPwmRatio(t, k7727, 7, 0, 1); },
       {k7727, 6, 0x05, 7, 0, 1}},
      {"7727 GetPwmRatio", [](auto t) { return Q77_Sched7727_GetPwmRatio(t, k7727, 7, &onSink, &offSink); },
       {k7727, 4, 0x06, 7}},

      {"7729 GetInputs", [](auto t) { return Q77_Sched7729_GetInputs(t, k7729, sink); }, {k7729, 3, 0x00}},
      {"7729 GetOutputs", [](auto t) { return Q77_Sched7729_GetOutputs(t, k7729, sink); }, {k7729, 3, 0x01}},
      {"7729 SetOutputs", [](auto t) { return Q77_Sched7729_SetOutputs(t, k7729, kTwo); },
       {k7729, 5, 0x02, 0xA5, 0x3C}},
      {"7729 SetModes", [](auto t) { return Q77_Sched7729_SetModes(t, k7729, kTwo); }, {k7729, 5, 0x03, 0xA5, 0x3C}},
      {"7729 GetModes", [](auto t) { return Q77_Sched7729_GetModes(t, k7729, sink); }, {k7729, 3, 0x04}},
      {"7729 SetPwmRatio", [](auto t) { return Q77_Sched7729_SetPwmRatio(t, k7729, 15, 200, 100); },
       {k7729, 6, 0x05, 15, 200, 100}},
      {"7729 GetPwmRatio", [](auto t) { return Q77_Sched7729_GetPwmRatio(t, k7729, 15, &onSink, &offSink); },
       {k7729, 4, 0x06, 15}},

      {"7785 GetInputs", [](auto t) { return Q77_Sched7785_GetInputs(t, k7785, sink); }, {k7785, 3, 0x00}},
      {"7785 GetOutputs", [](auto t) { return Q77_Sched7785_GetOutputs(t, k7785, sink); }, {k7785, 3, 0x01}},
      {"7785 SetOutputs", [](auto t) { return Q77_Sched7785_SetOutputs(t, k7785, kOne); }, {k7785, 4, 0x02, 0x81}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentOnce(c.append), c.expected) << c.name;
}

TEST_F(DigitalModules, SetExportsCopyTheirBytesAtCallTime) {
  std::uint8_t outputs[2] = {0x01, 0x02};
  const Bytes sent = sentOnce([&](auto t) {
    const std::uint32_t s = Q77_Sched7729_SetOutputs(t, k7729, outputs);
    outputs[0] = 0xFF;
    return s;
  });
  EXPECT_EQ(sent, (Bytes{k7729, 5, 0x02, 0x01, 0x02}));
}

TEST_F(DigitalModules, OutputsReadBackAsOutputsAndAsWiredInputs) {
  const std::uint8_t out7723[6] = {0x01, 0x80, 0xFF, 0x00, 0x5A, 0xC3};
  const std::uint8_t out7727[1] = {0x96};
  const std::uint8_t out7729[2] = {0x12, 0xF0};
  const std::uint8_t relays = 0x81;
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7723_SetOutputs(t, k7723, out7723);
              Q77_Sched7727_SetOutputs(t, k7727, out7727);
              Q77_Sched7729_SetOutputs(t, k7729, out7729);
              return Q77_Sched7785_SetOutputs(t, k7785, &relays);
            }),
            0u);

  std::uint8_t outputs7723[6] = {}, inputs7723[6] = {};
  std::uint8_t outputs7727[1] = {}, inputs7727[1] = {};
  std::uint8_t outputs7729[2] = {}, inputs7729[2] = {};
  std::uint8_t relaysBack = 0;
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7723_GetOutputs(t, k7723, outputs7723);
              Q77_Sched7723_GetInputs(t, k7723, inputs7723);
              Q77_Sched7727_GetOutputs(t, k7727, outputs7727);
              Q77_Sched7727_GetInputs(t, k7727, inputs7727);
              Q77_Sched7729_GetOutputs(t, k7729, outputs7729);
              Q77_Sched7729_GetInputs(t, k7729, inputs7729);
              return Q77_Sched7785_GetOutputs(t, k7785, &relaysBack);
            }),
            0u);
  EXPECT_EQ(Bytes(outputs7723, outputs7723 + 6), Bytes(out7723, out7723 + 6));
  EXPECT_EQ(Bytes(inputs7723, inputs7723 + 6), Bytes(out7723, out7723 + 6));
  EXPECT_EQ(outputs7727[0], 0x96);
  EXPECT_EQ(inputs7727[0], 0x96);
  EXPECT_EQ(Bytes(outputs7729, outputs7729 + 2), (Bytes{0x12, 0xF0}));
  EXPECT_EQ(Bytes(inputs7729, inputs7729 + 2), (Bytes{0x12, 0xF0}));
  EXPECT_EQ(relaysBack, 0x81);
  EXPECT_EQ(rack().mm().outputs(k7785), (Bytes{0x81}));
}

TEST_F(DigitalModules, ForcedInputsAreRead) {
  rack().mm().setInputs(k7729, {0x0F, 0x80});
  rack().mm().setInputs(k7785, {0x42});
  std::uint8_t inputs7729[2] = {}, inputs7785 = 0;
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7729_GetInputs(t, k7729, inputs7729);
              return Q77_Sched7785_GetInputs(t, k7785, &inputs7785);
            }),
            0u);
  EXPECT_EQ(Bytes(inputs7729, inputs7729 + 2), (Bytes{0x0F, 0x80}));
  EXPECT_EQ(inputs7785, 0x42);
}

TEST_F(DigitalModules, ModesReadBack) {
  const std::uint8_t modes32[4] = {0x01, 0x02, 0x04, 0x80};
  const std::uint8_t modes7729[2] = {0x00, 0xFF};
  std::uint8_t back8[1] = {}, back32[4] = {}, back7729[2] = {};
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7723_SetModes32(t, k7723, modes32);
              return Q77_Sched7729_SetModes(t, k7729, modes7729);
            }),
            0u);
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7723_GetModes(t, k7723, back8);
              Q77_Sched7723_GetModes32(t, k7723, back32);
              return Q77_Sched7729_GetModes(t, k7729, back7729);
            }),
            0u);
  EXPECT_EQ(back8[0], 0x01);  // the 8-bit pair covers channels 0..7
  EXPECT_EQ(Bytes(back32, back32 + 4), Bytes(modes32, modes32 + 4));
  EXPECT_EQ(Bytes(back7729, back7729 + 2), (Bytes{0x00, 0xFF}));
}

TEST_F(DigitalModules, TwoPwmReadsInOneTransactionEachGetTheirOwnCounts) {
  ASSERT_EQ(run([](auto t) {
              Q77_Sched7729_SetPwmRatio(t, k7729, 1, 5, 6);
              Q77_Sched7729_SetPwmRatio(t, k7729, 14, 7, 8);
              return Q77_Sched7723_SetPwmRatio(t, k7723, 30, 9, 10);
            }),
            0u);
  std::uint8_t on1 = 0, off1 = 0, on14 = 0, off14 = 0, on30 = 0, off30 = 0;
  ASSERT_EQ(run([&](auto t) {
              Q77_Sched7729_GetPwmRatio(t, k7729, 1, &on1, &off1);
              Q77_Sched7723_GetPwmRatio(t, k7723, 30, &on30, &off30);
              return Q77_Sched7729_GetPwmRatio(t, k7729, 14, &on14, &off14);
            }),
            0u);
  EXPECT_EQ((std::array<int, 6>{on1, off1, on14, off14, on30, off30}), (std::array<int, 6>{5, 6, 7, 8, 9, 10}));
}

TEST_F(DigitalModules, ResponsesLargerThanAFrameSplitIt) {
  std::uint8_t a[6], b[6];
  // 6 + 6 response bytes do not fit the 7 a 7723 frame can carry.
  EXPECT_EQ(sentOnce([&](auto t) {
              Q77_Sched7723_GetInputs(t, k7723, a);
              return Q77_Sched7723_GetOutputs(t, k7723, b);
            }),
            (Bytes{k7723, 3, 0x04, k7723, 3, 0x05}));
}

TEST_F(DigitalModules, OutputWritesWithAnotherMaskStartANewFrame) {
  std::uint8_t in[6];
  EXPECT_EQ(sentOnce([&](auto t) {
              Q77_Sched7727_GetInputs(t, k7727, in);
              return Q77_Sched7727_SetOutputs(t, k7727, kOne);
            }),
            (Bytes{k7727, 3, 0x00, k7727, 4, 0x02, 0x81}));
  EXPECT_EQ(sentOnce([&](auto t) {
              Q77_Sched7785_GetInputs(t, k7785, in);
              return Q77_Sched7785_SetOutputs(t, k7785, kOne);
            }),
            (Bytes{k7785, 3, 0x00, k7785, 4, 0x02, 0x81}));
  // The 7723's output write uses the usual mask and shares the frame.
  EXPECT_EQ(sentOnce([&](auto t) {
              Q77_Sched7723_GetInputs(t, k7723, in);
              return Q77_Sched7723_SetOutputs(t, k7723, kSix);
            }),
            (Bytes{k7723, 10, 0x04, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  // Two relay writes in a row share one frame.
  const std::uint8_t off = 0x00;
  EXPECT_EQ(sentOnce([&](auto t) {
              Q77_Sched7785_SetOutputs(t, k7785, kOne);
              return Q77_Sched7785_SetOutputs(t, k7785, &off);
            }),
            (Bytes{k7785, 6, 0x02, 0x81, 0x02, 0x00}));
}

TEST_F(DigitalModules, OutputWritesOfTheSmallModulesIgnoreModelFlags0And1) {
  for (std::uint8_t port : {k7723, k7727, k7729, k7785}) rack().mm().setStatusFlags(port, 0x03);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7727_SetOutputs(t, k7727, kOne); }), 0u);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7729_SetOutputs(t, k7729, kTwo); }), 0u);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7785_SetOutputs(t, k7785, kOne); }), 0u);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7723_SetOutputs(t, k7723, kSix); }), Q77_ERR_IOM_STATUS + k7723);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7727_GetInputs(t, k7727, sink); }), Q77_ERR_IOM_STATUS + k7727);
  // Other flags still count in the masked frame.
  rack().mm().setStatusFlags(k7785, 0x04);
  EXPECT_EQ(run([](auto t) { return Q77_Sched7785_SetOutputs(t, k7785, kOne); }), Q77_ERR_IOM_STATUS + k7785);
}

TEST_F(DigitalModules, PortChecksRecordTheirFailureAndAppendNothing) {
  struct PortCase {
    std::string name;
    q77test::Append append;
    std::uint32_t expected;
  };
  const std::vector<PortCase> cases{
      {"7723 at port 16", [](auto t) { return Q77_Sched7723_GetInputs(t, 16, sink); }, Q77_ERR_BAD_PORT},
      {"7727 at port 255", [](auto t) { return Q77_Sched7727_SetOutputs(t, 255, kOne); }, Q77_ERR_BAD_ARGUMENT},
      {"7729 at port 255", [](auto t) { return Q77_Sched7729_GetPwmRatio(t, 255, 0, &onSink, &offSink); },
       Q77_ERR_BAD_ARGUMENT},
      {"7785 at port 16", [](auto t) { return Q77_Sched7785_SetOutputs(t, 16, kOne); }, Q77_ERR_BAD_PORT},
      {"7727 at the 7729", [](auto t) { return Q77_Sched7727_GetInputs(t, k7729, sink); }, Q77_ERR_WRONG_IOM + k7729},
      {"7729 at the 7727", [](auto t) { return Q77_Sched7729_SetPwmRatio(t, k7727, 0, 1, 1); },
       Q77_ERR_WRONG_IOM + k7727},
      {"7785 at the 7727", [](auto t) { return Q77_Sched7785_GetOutputs(t, k7727, sink); }, Q77_ERR_WRONG_IOM + k7727},
      {"7723 at the 7785", [](auto t) { return Q77_Sched7723_SetModes(t, k7785, kOne); }, Q77_ERR_WRONG_IOM + k7785},
      {"7723 at an empty port", [](auto t) { return Q77_Sched7723_GetModes32(t, kEmpty, sink); },
       Q77_ERR_NO_IOM + kEmpty},
      {"7785 at an empty port", [](auto t) { return Q77_Sched7785_GetInputs(t, kEmpty, sink); },
       Q77_ERR_NO_IOM + kEmpty},
  };
  q77test::WireCapture wire(rack().simulator());
  for (const auto& c : cases) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    EXPECT_EQ(c.append(t), c.expected) << c.name;
    // The failure stays: a later good append returns it and so does execution.
    EXPECT_EQ(Q77_Sched7729_GetInputs(t, k7729, sink), c.expected) << c.name;
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), c.expected) << c.name;
  }
  EXPECT_EQ(wire.count(), 0u);
}

TEST_F(DigitalModules, NullHandleIsRejected) {
  EXPECT_EQ(Q77_Sched7723_GetInputs(nullptr, k7723, sink), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7727_GetPwmRatio(nullptr, k7727, 0, &onSink, &offSink), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7785_SetOutputs(nullptr, k7785, kOne), Q77_ERR_BAD_TRANSACTION);
}

}  // namespace
