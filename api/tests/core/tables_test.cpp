// The model descriptor table and the folding of status bytes into one code.
#include <gtest/gtest.h>

#include "core/descriptors.h"
#include "modules/model_table.h"
#include "core/status.h"
#include "q7700sim/test_names.h"

namespace {

// When no model matches, expectedId is 0 instead of productId, and the limits expected are those
// of the no-model descriptor, 13 and 10.
struct DescriptorCase {
  // GoogleTest finds this friend by argument-dependent lookup and prints its text for a failing
  // case instead of the raw bytes.
  friend void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << "product " << c.productId; }
  std::int16_t productId;
  std::int16_t expectedId;
  int maxCommand;
  int maxResponse;
};

class DescriptorLookup : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorLookup, YieldsTheModelsLimits) {
  const DescriptorCase c = GetParam();
  const q77::IomTypeDescriptor* d = q77::modules::lookupDescriptor(c.productId);
  EXPECT_EQ(d->productId, c.expectedId);
  EXPECT_EQ(d->maxCommandFrame, c.maxCommand);
  EXPECT_EQ(d->maxResponseFrame, c.maxResponse);
  // Equal limits are not enough here: the pointer must be the shared no-model descriptor itself.
  if (c.expectedId == 0) {
    EXPECT_EQ(d, q77::noModelDescriptor());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRow, DescriptorLookup,
                         ::testing::Values(DescriptorCase{7741, 7741, 20, 38}, DescriptorCase{7723, 7723, 18, 10},
                                           DescriptorCase{7746, 7746, 20, 26}, DescriptorCase{7762, 7762, 20, 20},
                                           DescriptorCase{7768, 7768, 20, 20}, DescriptorCase{7785, 7785, 13, 11},
                                           DescriptorCase{7727, 7727, 13, 11}, DescriptorCase{7729, 7729, 14, 11},
                                           // The MM, empty ports and unknown models all read as "no model".
                                           DescriptorCase{7705, 0, 13, 10}, DescriptorCase{0, 0, 13, 10},
                                           DescriptorCase{99, 0, 13, 10}, DescriptorCase{-1, 0, 13, 10}),
                         q7700sim::testing::CaseName());

TEST(DescriptorTable, MmDescriptorIsSeparateFromTheLookup) {
  const q77::IomTypeDescriptor* mm = q77::mmDescriptor();
  EXPECT_EQ(mm->productId, 7705);
  EXPECT_EQ(mm->maxCommandFrame, 250);
  EXPECT_EQ(mm->maxResponseFrame, 250);
  EXPECT_NE(q77::modules::lookupDescriptor(7705), mm);
  // Eight matches the rows above that expect their own id, so adding a model to the table fails
  // here until the count is raised; give the new model a row there too.
  EXPECT_EQ(q77::modules::modelDescriptors().size(), 8u);
}

// iom is indexed by port, and a shorter initializer leaves the remaining ports at zero, so {0, 0,
// 0xC0} sets port 2 alone.
struct FoldCase {
  friend void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::uint8_t mm;
  std::uint8_t iom[16];
  std::uint32_t expected;
};

class StatusFolding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(StatusFolding, FollowsThePrecedence) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(q77::foldStatus(c.mm, c.iom), c.expected) << c.name;
}

// The scan order decides the code: with 0x80 on port 1 and 0x40 on port 3, port 1 wins and gives
// 0x900 + 1, not 0x803. Within one port 0x40 is taken before 0x80, so 0xC0 on port 2 gives 0x802.
// The MM's 0x80 precedes both and puts 0xFF where the port would be.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFolding,
    ::testing::Values(FoldCase{"nothing set", 0, {}, 0x000},
                      FoldCase{"bit 5 alone never counts", 0, {0x20}, 0x000},
                      FoldCase{"lowest port first, not the strongest bit", 0, {0, 0x80, 0, 0x40}, 0x901},
                      FoldCase{"communication flag beats reset on one port", 0, {0, 0, 0xC0}, 0x802},
                      FoldCase{"other flags give 0xC00 + port", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0xC0F},
                      FoldCase{"MM reset flag beats every IOM", 0x80, {0x40, 0x80}, 0x9FF},
                      FoldCase{"other MM bits are not reported", 0x7F, {}, 0x000}),
    q7700sim::testing::CaseName());

// The numbers coincide, so the code alone cannot tell a sample flag error from status flags on
// port 1 or 2.
TEST(StatusCodes, SampleFlagCodesShareTheirPortValues) {
  EXPECT_EQ(q77::portCode(Q77_ERR_IOM_STATUS, 1), Q77_ERR_SAMPLE_BOTH_FLAGS);
  EXPECT_EQ(q77::portCode(Q77_ERR_IOM_STATUS, 2), Q77_ERR_SAMPLE_NO_FLAGS);
}

}  // namespace
