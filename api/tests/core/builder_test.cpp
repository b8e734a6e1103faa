// The action builder: frames, limits, port checks, handlers and scratch,
// checked on the command bytes it builds (nothing is sent here).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/descriptors.h"
#include "modules/model_table.h"
#include "q7700sim/test_addresses.h"
#include "q7700sim/test_names.h"
#include "raw_actions.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Q77_DriverOpen(1), 0);
    ASSERT_EQ(Q77_BoardOpen(0, nullptr, q7700sim::testing::loopbackAddress(0).c_str()), 0u);
    handle_ = Q77_SchedOpen(0, 0);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    q77::release(handle_);
    Q77_DriverClose();
  }

  q77::Transaction& t() { return q77test::transactionOf(handle_); }
  void plug(std::uint8_t port, const q77::IomTypeDescriptor* d) { q77test::sessionAt(0).slots[port].descriptor = d; }
  // The datagram as execution would send it: the last frame closed.
  Bytes sealed() {
    if (t().frameCount > 0) q77::closeFrame(t());
    return Bytes(t().command, t().commandEnd);
  }
  std::size_t commandBytes() { return static_cast<std::size_t>(t().commandEnd - t().command); }
  std::size_t responseBytes() { return static_cast<std::size_t>(t().responseEnd - t().response); }
  std::uint32_t append(std::uint8_t opcode, std::size_t n, q77::UnpackFormat format = q77::FORMAT_EMPTY,
                       std::uint8_t mask = q77::kDefaultStatusMask) {
    static const std::array<std::uint8_t, 255> zeros{};
    return q77::appendCommand(t(), opcode, zeros.data(), n, format, mask, scratchTarget_.data());
  }

  Q77_HTRANSACT handle_ = nullptr;
  std::array<std::uint8_t, 1024> scratchTarget_{};
};

TEST_F(BuilderTest, ConsecutiveActionsForOnePortShareAFrame) {
  ASSERT_EQ(q77test::rawNop(handle_, 3), 0u);
  ASSERT_EQ(q77test::rawNop(handle_, 3), 0u);
  ASSERT_EQ(q77test::rawNop(handle_, 5), 0u);
  EXPECT_EQ(sealed(), (Bytes{0x03, 0x04, 0xFF, 0xFF, 0x05, 0x03, 0xFF}));
  EXPECT_EQ(t().frameCount, 2);
}

TEST_F(BuilderTest, ReturningToAPortOpensAnotherFrame) {
  ASSERT_EQ(q77test::rawNop(handle_, 3), 0u);
  ASSERT_EQ(q77test::rawNop(handle_, 5), 0u);
  ASSERT_EQ(q77test::rawNop(handle_, 3), 0u);
  EXPECT_EQ(sealed(), (Bytes{0x03, 0x03, 0xFF, 0x05, 0x03, 0xFF, 0x03, 0x03, 0xFF}));
  EXPECT_EQ(t().frameCount, 3);
  EXPECT_EQ(responseBytes(), 9u);  // three empty response frames
}

TEST_F(BuilderTest, AModelsCommandLimitSplitsTheFrame) {
  plug(4, q77::modules::lookupDescriptor(7741));
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(q77::selectModulePort(t(), 4, 7741), 0u);
    ASSERT_EQ(append(0x10, 2), 0u);  // 3 bytes each: 18 fill the 7741's 20-byte frame
  }
  EXPECT_EQ(t().frameCount, 1);
  ASSERT_EQ(append(0x10, 2), 0u);
  EXPECT_EQ(t().frameCount, 2);
  const Bytes bytes = sealed();
  EXPECT_EQ(bytes[1], 20);
  EXPECT_EQ(bytes[20], 0x04);
  EXPECT_EQ(bytes[21], 5);
}

TEST_F(BuilderTest, AModelsResponseLimitSplitsTheFrame) {
  plug(6, q77::modules::lookupDescriptor(7723));  // 7 response bytes per frame
  static constexpr std::uint16_t kFourBytes[] = {0x0104, 0};
  static constexpr std::uint16_t kThreeBytes[] = {0x0103, 0};
  ASSERT_EQ(q77::selectModulePort(t(), 6, 7723), 0u);
  ASSERT_EQ(append(0x20, 0, kFourBytes), 0u);
  ASSERT_EQ(append(0x21, 0, kThreeBytes), 0u);
  EXPECT_EQ(t().frameCount, 1);
  ASSERT_EQ(append(0x22, 0, q77::FORMAT_BYTE), 0u);
  EXPECT_EQ(t().frameCount, 2);
  EXPECT_EQ(t().frames[0].expectedLength, 10);
  EXPECT_EQ(t().frames[1].expectedLength, 4);
}

TEST_F(BuilderTest, AFrameHoldsExactly254Bytes) {
  // A made-up model whose own limit lies beyond the wire's.
  static constexpr q77::IomTypeDescriptor kRoomy{1, nullptr, 255, 255, nullptr};
  plug(9, &kRoomy);
  ASSERT_EQ(q77::selectGenericPort(t(), 9), 0u);
  ASSERT_EQ(append(0x30, 251), 0u);  // 2 + 1 + 251 = 254
  EXPECT_EQ(t().frameCount, 1);
  ASSERT_EQ(append(0x31, 0), 0u);
  EXPECT_EQ(t().frameCount, 2);
  const Bytes bytes = sealed();
  EXPECT_EQ(bytes[1], 254);
  EXPECT_EQ(Bytes(bytes.begin() + 254, bytes.end()), (Bytes{0x09, 0x03, 0x31}));
}

TEST_F(BuilderTest, AnotherStatusMaskOpensAnotherFrame) {
  ASSERT_EQ(q77::selectGenericPort(t(), 3), 0u);
  ASSERT_EQ(append(0xFF, 0, q77::FORMAT_EMPTY, 0xDF), 0u);
  ASSERT_EQ(append(0xFF, 0, q77::FORMAT_EMPTY, 0xDC), 0u);
  EXPECT_EQ(sealed(), (Bytes{0x03, 0x03, 0xFF, 0x03, 0x03, 0xFF}));
  EXPECT_EQ(t().frames[0].statusMask, 0xDF);
  EXPECT_EQ(t().frames[1].statusMask, 0xDC);
}

TEST_F(BuilderTest, TheHundredAndFirstFrameIsTooBig) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(q77test::rawNop(handle_, i % 2 ? 1 : 2), 0u) << i;
  EXPECT_EQ(t().frameCount, 100);
  EXPECT_EQ(q77test::rawNop(handle_, 2), Q77_ERR_TOO_BIG);
  const std::size_t used = commandBytes();
  // The first failure stays and nothing more is appended.
  EXPECT_EQ(q77test::rawNop(handle_, 1), Q77_ERR_TOO_BIG);
  EXPECT_EQ(commandBytes(), used);
}

TEST_F(BuilderTest, CommandBytesBeyond1024AreTooBig) {
  ASSERT_EQ(q77::selectMmPort(t()), 0u);
  while (commandBytes() < 1024) ASSERT_EQ(append(0xFF, 0), 0u) << commandBytes();
  EXPECT_EQ(commandBytes(), 1024u);
  EXPECT_EQ(append(0xFF, 0), Q77_ERR_TOO_BIG);
}

TEST_F(BuilderTest, ExpectedResponseBeyond1024IsTooBig) {
  static constexpr std::uint16_t kHundredBytes[] = {0x0164, 0};
  ASSERT_EQ(q77::selectMmPort(t()), 0u);
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t status = append(0x01, 0, kHundredBytes);
    const std::uint32_t expected = responseBytes() > 1024 ? Q77_ERR_TOO_BIG : 0u;
    ASSERT_EQ(status, expected) << "after " << responseBytes() << " response bytes";
    if (status != 0) return;
  }
  FAIL() << "the response limit never took effect";
}

struct PortCheckCase {
  friend void PrintTo(const PortCheckCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  bool moduleFamily;
  std::uint8_t port;
  std::uint32_t expected;
};

class PortChecks : public BuilderTest, public ::testing::WithParamInterface<PortCheckCase> {};

TEST_P(PortChecks, RecordTheirCode) {
  plug(7, q77::modules::lookupDescriptor(7723));
  const PortCheckCase& c = GetParam();
  const std::uint32_t status =
      c.moduleFamily ? q77::selectModulePort(t(), c.port, 7741) : q77::selectGenericPort(t(), c.port);
  EXPECT_EQ(status, c.expected) << c.name;
  EXPECT_EQ(t().status, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortChecks,
    ::testing::Values(PortCheckCase{"generic on port 16", false, 16, Q77_ERR_BAD_PORT},
                      PortCheckCase{"generic on an empty port", false, 2, 0},
                      PortCheckCase{"generic on the MM", false, 255, 0},
                      PortCheckCase{"module on the MM", true, 255, Q77_ERR_BAD_ARGUMENT},
                      PortCheckCase{"module on port 200", true, 200, Q77_ERR_BAD_PORT},
                      PortCheckCase{"module on an empty port", true, 2, 0x602},
                      PortCheckCase{"module on another model", true, 7, 0x707}),
    q7700sim::testing::CaseName());

TEST_F(BuilderTest, GenericActionOnPort255AddressesTheMm) {
  ASSERT_EQ(q77test::rawNop(handle_, 255), 0u);
  EXPECT_EQ(sealed(), (Bytes{0xFF, 0x03, 0xFF}));
  EXPECT_EQ(t().frames[0].descriptor, q77::mmDescriptor());
}

TEST_F(BuilderTest, AnEmptyFormatRegistersNoHandler) {
  ASSERT_EQ(q77test::rawNop(handle_, 3), 0u);
  EXPECT_EQ(t().actionCount, 0);
  EXPECT_EQ(responseBytes(), 3u);
  EXPECT_EQ(t().frames[0].expectedLength, 3);
}

TEST_F(BuilderTest, AFrameThatIsNeverFilledCostsNothing) {
  ASSERT_EQ(q77test::rawNop(handle_, 3), 0u);
  ASSERT_EQ(q77::selectGenericPort(t(), 5), 0u);
  EXPECT_EQ(sealed(), (Bytes{0x03, 0x03, 0xFF}));
  EXPECT_EQ(t().frameCount, 1);
  EXPECT_EQ(responseBytes(), 3u);
}

TEST_F(BuilderTest, AnIomResetAloneExpectsNoAnswer) {
  ASSERT_EQ(q77test::rawIomReset(handle_, 5), 0u);
  EXPECT_EQ(sealed(), (Bytes{0x05, 0x03, 0xF1}));
  EXPECT_EQ(responseBytes(), 0u);
}

TEST_F(BuilderTest, AnIomResetBehindAnsweredCommandsOfItsPortGetsAFrameOfItsOwn) {
  // The module answers the no-operation's frame; a reset inside that frame
  // would make the whole frame expect no answer.
  ASSERT_EQ(q77test::rawNop(handle_, 5), 0u);
  ASSERT_EQ(q77test::rawIomReset(handle_, 5), 0u);
  ASSERT_EQ(q77test::rawIomReset(handle_, 5), 0u);
  EXPECT_EQ(sealed(), (Bytes{0x05, 0x03, 0xFF, 0x05, 0x03, 0xF1, 0x05, 0x03, 0xF1}));
  EXPECT_EQ(t().frameCount, 3u);
  EXPECT_EQ(responseBytes(), 3u);  // the no-operation's answer only
}

TEST_F(BuilderTest, TheTwoHundredthHandlerIsTooBig) {
  ASSERT_EQ(q77::selectGenericPort(t(), 1), 0u);
  std::uint8_t source = 0;
  for (int i = 0; i < 199; ++i) q77::registerHandler(t(), &source, &source, 1, &q77::copyHandler, nullptr);
  EXPECT_EQ(t().status, 0u);
  EXPECT_EQ(t().actionCount, 199);
  // It could never run, so the caller's variable would silently stay unwritten.
  q77::registerHandler(t(), &source, &source, 1, &q77::copyHandler, nullptr);
  EXPECT_EQ(t().status, Q77_ERR_TOO_BIG);
  EXPECT_EQ(t().actionCount, 199);
}

TEST_F(BuilderTest, ArgumentScratchStopsAt518Bytes) {
  void* first = q77::allocateArgScratch(t(), 500);
  void* second = q77::allocateArgScratch(t(), 18);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(static_cast<std::uint8_t*>(second) + 18, t().argScratch + sizeof t().argScratch);
  EXPECT_EQ(t().status, 0u);
  EXPECT_EQ(q77::allocateArgScratch(t(), 1), nullptr);
  EXPECT_EQ(t().status, Q77_ERR_TOO_BIG);
}

TEST_F(BuilderTest, ArgumentScratchRefusesOneOversizedRequest) {
  EXPECT_EQ(q77::allocateArgScratch(t(), 519), nullptr);
  EXPECT_EQ(t().status, Q77_ERR_TOO_BIG);
  EXPECT_EQ(t().argScratchEnd, t().argScratch);
}

TEST_F(BuilderTest, AFailureStopsAppendsAndRegistrations) {
  ASSERT_EQ(q77test::rawNop(handle_, 3), 0u);
  ASSERT_EQ(q77::selectGenericPort(t(), 16), Q77_ERR_BAD_PORT);
  const std::size_t used = commandBytes();
  std::int16_t id = 0;
  EXPECT_EQ(q77test::rawProductId(handle_, 3, &id), Q77_ERR_BAD_PORT);
  q77::registerHandler(t(), nullptr, nullptr, 0, &q77::noopHandler, nullptr);
  EXPECT_EQ(commandBytes(), used);
  EXPECT_EQ(t().actionCount, 0);
}

struct UnpackCase {
  friend void PrintTo(const UnpackCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<std::uint16_t> format;
  Bytes source;
  Bytes expected;
};

class Unpacking : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(Unpacking, CopiesAndSwapsItems) {
  UnpackCase c = GetParam();
  c.format.push_back(0);
  Bytes destination(c.expected.size(), 0xEE);
  q77::ActionRecord action{};
  action.source = c.source.data();
  action.destination = destination.data();
  action.format = c.format.data();
  q77::unpackHandler(&action);
  EXPECT_EQ(destination, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Unpacking,
    ::testing::Values(UnpackCase{"16-bit item as-is", {0x8201}, {0x12, 0x34}, {0x12, 0x34}},
                      UnpackCase{"16-bit item swapped", {0x0201}, {0x12, 0x34}, {0x34, 0x12}},
                      UnpackCase{"two 32-bit items swapped", {0x0402}, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
                      UnpackCase{"3-byte items are never swapped", {0x0301}, {1, 2, 3}, {1, 2, 3}},
                      UnpackCase{"entries follow each other", {0x0101, 0x0201}, {9, 0xAB, 0xCD}, {9, 0xCD, 0xAB}}),
    q7700sim::testing::CaseName());

TEST(ResponseBytes, SumItemsModulo256) {
  static constexpr std::uint16_t kMany[] = {0x01FF, 0x0102, 0};
  EXPECT_EQ(q77::responseBytesOf(kMany), 1);  // 257 mod 256
  EXPECT_EQ(q77::responseBytesOf(q77::FORMAT_NO_RESPONSE), 0);
  EXPECT_EQ(q77::responseBytesOf(q77::FORMAT_WORD), 2);
}

}  // namespace
