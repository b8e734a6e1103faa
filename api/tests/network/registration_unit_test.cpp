// Binding one slot to a model, on a bare session record: which fields change,
// how the IOM count follows and when the init routine runs.
#include <gtest/gtest.h>

#include <memory>

#include "core/descriptors.h"
#include "modules/model_table.h"
#include "network/registration.h"

namespace {

using q77::IomSlot;
using q77::IomTypeDescriptor;

struct InitSeen {
  int calls = 0;
  const IomTypeDescriptor* descriptor = nullptr;
  std::uint16_t firmwareVersion = 0;
  std::int32_t initTimeout = 0;
  std::int32_t initRetries = 0;
  std::uint8_t stickyStatus = 0xFF;
};
InitSeen seen;

void recordingInit(IomSlot* slot) {
  ++seen.calls;
  seen.descriptor = slot->descriptor;
  seen.firmwareVersion = slot->firmwareVersion;
  seen.initTimeout = slot->initTimeout;
  seen.initRetries = slot->initRetries;
  seen.stickyStatus = slot->stickyStatus;
}

const IomTypeDescriptor kModelA{7741, &recordingInit, 20, 38, nullptr};
const IomTypeDescriptor kModelB{7746, &recordingInit, 20, 26, nullptr};

class BindModel : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = {};
    slot().session = session.get();
    slot().descriptor = q77::noModelDescriptor();
    slot().port = 3;
  }
  IomSlot& slot() { return session->slots[3]; }

  std::unique_ptr<q77::MmSession> session = std::make_unique<q77::MmSession>();
};

TEST_F(BindModel, NewModelSetsTheCommonFieldsBeforeItsInitRoutineRuns) {
  slot().stickyStatus = 0x10;
  q77::network::bindModel(slot(), kModelA, 750, 7741, 0x0105, 2);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.descriptor, &kModelA);
  EXPECT_EQ(seen.firmwareVersion, 0x0105);
  EXPECT_EQ(seen.initTimeout, 750);
  EXPECT_EQ(seen.initRetries, 2);
  EXPECT_EQ(seen.stickyStatus, 0);
  EXPECT_EQ(session->iomCount, 1);
}

TEST_F(BindModel, SameModelAgainChangesNothing) {
  q77::network::bindModel(slot(), kModelA, 750, 7741, 0x0105, 2);
  slot().stickyStatus = 0x10;
  q77::network::bindModel(slot(), kModelA, 100, 7741, 0x0200, 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(slot().firmwareVersion, 0x0105);
  EXPECT_EQ(slot().initTimeout, 750);
  EXPECT_EQ(slot().stickyStatus, 0x10);
  EXPECT_EQ(session->iomCount, 1);
}

TEST_F(BindModel, AnotherModelRunsItsInitAndKeepsTheCount) {
  q77::network::bindModel(slot(), kModelA, 750, 7741, 0x0105, 2);
  q77::network::bindModel(slot(), kModelB, 750, 7746, 0x0300, 2);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.descriptor, &kModelB);
  EXPECT_EQ(session->iomCount, 1);
}

TEST_F(BindModel, LeavingPortCountsDownAndRunsNothing) {
  q77::network::bindModel(slot(), kModelA, 750, 7741, 0x0105, 2);
  q77::network::registerModel(slot(), 0, 0, 0, 2);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(slot().descriptor, q77::noModelDescriptor());
  EXPECT_EQ(session->iomCount, 0);
}

TEST_F(BindModel, UnknownOrMmNumberRegistersAsEmpty) {
  for (std::int16_t id : {std::int16_t{99}, std::int16_t{7705}}) {
    q77::network::registerModel(slot(), 1000, id, 0x0100, 1);
    EXPECT_EQ(slot().descriptor, q77::noModelDescriptor()) << id;
    EXPECT_EQ(session->iomCount, 0) << id;
  }
}

TEST_F(BindModel, KnownNumberTakesItsDescriptorFromTheTable) {
  q77::network::registerModel(slot(), 1000, 7785, 0x0100, 1);
  EXPECT_EQ(slot().descriptor, q77::modules::lookupDescriptor(7785));
  EXPECT_EQ(slot().descriptor->productId, 7785);
  EXPECT_EQ(session->iomCount, 1);
}

}  // namespace
