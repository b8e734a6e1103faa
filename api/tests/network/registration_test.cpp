// Q77_RegisterAllIoms and Q77_ResetIom against the simulator.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/driver.h"
#include "network/registration.h"
#include "q7700.h"
#include "core/sequence.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;
using ProductIds = std::array<std::int16_t, 16>;

class Registration : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    options.modules = {{q77test::moduleAt(0, 7762, 0x0102), q77test::moduleAt(2, 7785, 0x0201)}};
    return options;
  }

  // Registers with every output given; fills ids, count and status.
  std::uint32_t registerAll(std::int32_t timeoutMs = 1000, std::int32_t retries = 1) {
    ids.fill(-1);
    status.fill(0xEE);
    count = -1;
    return Q77_RegisterAllIoms(0, timeoutMs, &count, ids.data(), status.data(), retries);
  }

  q77::IomSlot& slot(int port) { return q77::sessionOf(0)->slots[port]; }

  // A module-family read of a 7785 at port: tells how the port is registered.
  std::uint32_t relayReadAt(std::uint8_t port) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    std::uint8_t inputs = 0;
    const std::uint32_t appended = Q77_Sched7785_GetInputs(t, port, &inputs);
    Q77_SchedExecuteFinish(t, nullptr);
    return appended;
  }

  ProductIds ids{};
  std::array<std::uint8_t, 16> status{};
  std::int16_t count = 0;
};

ProductIds productIds(std::initializer_list<std::pair<int, std::int16_t>> entries) {
  ProductIds ids{};
  for (auto [port, id] : entries) ids[static_cast<std::size_t>(port)] = id;
  return ids;
}

TEST_F(Registration, FindsTheModelsOfTheLinkedPorts) {
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(registerAll(), 0u);
  EXPECT_EQ(ids, productIds({{0, 7762}, {2, 7785}}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(status, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(slot(0).firmwareVersion, 0x0102);
  EXPECT_EQ(slot(2).firmwareVersion, 0x0201);
  EXPECT_EQ(slot(2).initTimeout, 1000);
  EXPECT_EQ(slot(2).initRetries, 1);

  auto sent = wire.datagrams();
  ASSERT_EQ(sent.size(), 2u);
  for (auto& d : sent) d[0] = q77::withoutSequence(d[0]);
  EXPECT_EQ(sent[0], (Bytes{0xFF, 0x03, 0x00}));
  // Two frames per port: the clear travels with its own status mask.
  EXPECT_EQ(sent[1], (Bytes{0x00, 0x04, 0xF2, 0xC0, 0x00, 0x04, 0xF5, 0xF6,  //
                            0x02, 0x04, 0xF2, 0xC0, 0x02, 0x04, 0xF5, 0xF6}));
}

TEST_F(Registration, ClearsTheResetFlagsOfNewlyPluggedModules) {
  rack().mm().plug(5, 7727);
  EXPECT_EQ(registerAll(), 0u);
  EXPECT_EQ(ids, productIds({{0, 7762}, {2, 7785}, {5, 7727}}));
  EXPECT_EQ(rack().mm().statusFlags(5) & 0xC0, 0);
}

TEST_F(Registration, SecondRegistrationWithoutChangeKeepsEverything) {
  ASSERT_EQ(registerAll(), 0u);
  // Same model with new firmware: the slot keeps what it learnt first.
  rack().simulator().command("swap 2 to 7785 0x0300");
  EXPECT_EQ(registerAll(500, 2), 0u);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slot(2).firmwareVersion, 0x0201);
  EXPECT_EQ(slot(2).initTimeout, 1000);
  EXPECT_EQ(slot(2).initRetries, 1);
}

TEST_F(Registration, SwappedModelRebindsTheSlot) {
  ASSERT_EQ(registerAll(), 0u);
  rack().simulator().command("swap 2 to 7727 0x0105");
  EXPECT_EQ(registerAll(), 0u);
  EXPECT_EQ(ids, productIds({{0, 7762}, {2, 7727}}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(slot(2).descriptor->productId, 7727);
  EXPECT_EQ(slot(2).firmwareVersion, 0x0105);
  EXPECT_EQ(relayReadAt(2), Q77_ERR_WRONG_IOM + 2);
}

TEST_F(Registration, UnknownModelIsRegisteredAsEmpty) {
  rack().mm().plug(7, 99);
  EXPECT_EQ(registerAll(), 0u);
  EXPECT_EQ(ids, productIds({{0, 7762}, {2, 7785}}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(relayReadAt(7), Q77_ERR_NO_IOM + 7);
}

TEST_F(Registration, UnpluggedModuleLeavesItsPortEmpty) {
  ASSERT_EQ(registerAll(), 0u);
  rack().mm().unplug(2);
  EXPECT_EQ(registerAll(), 0u);
  EXPECT_EQ(ids, productIds({{0, 7762}}));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(relayReadAt(2), Q77_ERR_NO_IOM + 2);
}

TEST_F(Registration, DriverKeptFlagsAreReportedOnlyThroughTheStatusOutput) {
  ASSERT_EQ(registerAll(), 0u);
  slot(2).stickyStatus = 0x10;
  EXPECT_EQ(registerAll(), Q77_ERR_IOM_STATUS + 2);
  EXPECT_EQ(status[2], 0x10);
  EXPECT_EQ(ids, productIds({{0, 7762}, {2, 7785}}));
  EXPECT_EQ(Q77_RegisterAllIoms(0, 1000, nullptr, nullptr, nullptr, 1), 0u);
}

TEST_F(Registration, FailedReadChangesNoSlot) {
  ASSERT_EQ(registerAll(), 0u);
  rack().mm().unplug(2);
  rack().mm().setOffline(true);
  EXPECT_EQ(registerAll(20, 0), Q77_ERR_TIMEOUT);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(slot(2).descriptor->productId, 7785);
  EXPECT_EQ(q77::sessionOf(0)->iomCount, 2);
}

TEST_F(Registration, MmResetFlagStopsRegistration) {
  rack().mm().setStatusFlags(Q77_MM_PORT, 0x80);
  EXPECT_EQ(registerAll(), Q77_ERR_MM_RESET);
  EXPECT_EQ(q77::sessionOf(0)->iomCount, 0);
}

TEST_F(Registration, BadHbdIsRejected) {
  EXPECT_EQ(Q77_RegisterAllIoms(1, 1000, nullptr, nullptr, nullptr, 1), Q77_ERR_BAD_HBD);
  EXPECT_EQ(Q77_ResetIom(1, 0, 1000, 1), Q77_ERR_BAD_HBD);
}

// An init routine as a model's registration hook may write one: its own
// transaction for its port with the slot's time-out and retries, and a
// driver-kept flag.
std::uint16_t firmwareSeenByInit = 0;
std::uint32_t initResult = 0xFFFF;
void initReadingFirmware(q77::IomSlot* slot) {
  Q77_HTRANSACT t = Q77_SchedOpen(0, slot->initRetries);
  Q77_Sched7700_GetFirmwareVersion(t, slot->port, &firmwareSeenByInit);
  initResult = Q77_SchedExecute(t, slot->initTimeout, nullptr);
  slot->stickyStatus |= 0x10;
}
const q77::IomTypeDescriptor kModelWithInit{7741, &initReadingFirmware, 20, 38, nullptr};

TEST_F(Registration, InitRoutineRunsItsOwnTransactionsAndMayFlagThePort) {
  q77::network::bindModel(slot(2), kModelWithInit, 500, 7741, 0x0201, 1);
  EXPECT_EQ(initResult, 0u);
  EXPECT_EQ(firmwareSeenByInit, 0x0201);
  EXPECT_EQ(slot(2).stickyStatus, 0x10);
  // The flag the routine left counts in every transaction for the port until cleared.
  Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
  Q77_Sched7700_Nop(t, 2);
  EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), Q77_ERR_IOM_STATUS + 2);
}

class ResetIom : public Registration {
 protected:
  // The MM acknowledges a datagram of IOM resets alone with an empty datagram.
  void acknowledgeResetsWithEmptyDatagrams() {
    rack().simulator().setAnswerHook([](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> out) {
      const bool resetOnly = in.bytes.size() == 3 && in.bytes[1] == 0x03 && in.bytes[2] == 0xF1;
      if (resetOnly && out.empty()) out.push_back(q7700sim::Outgoing{});
      return out;
    });
  }
};

TEST_F(ResetIom, Port16IsRejectedWithoutTakingATransaction) {
  std::vector<Q77_HTRANSACT> held;
  for (int i = 0; i < 20; ++i) held.push_back(Q77_SchedOpen(0, 0));
  EXPECT_EQ(Q77_ResetIom(0, 16, 1000, 1), Q77_ERR_BAD_PORT);
  EXPECT_EQ(Q77_ResetIom(0, 2, 1000, 1), Q77_ERR_BAD_TRANSACTION);
  for (Q77_HTRANSACT t : held) Q77_SchedExecuteFinish(t, nullptr);
}

TEST_F(ResetIom, ResetsTheModuleAndRegistersItAgain) {
  ASSERT_EQ(registerAll(), 0u);
  acknowledgeResetsWithEmptyDatagrams();
  q77test::WireCapture wire(rack().simulator());
  // Retries above 0: the reset itself still takes the empty acknowledgement as its answer.
  EXPECT_EQ(Q77_ResetIom(0, 2, 1000, 1), 0u);
  ASSERT_GE(wire.count(), 2u);
  EXPECT_EQ(wire.datagrams()[0], (Bytes{0x02, 0x03, 0xF1}));
  EXPECT_EQ(slot(2).descriptor->productId, 7785);
  EXPECT_EQ(slot(2).initTimeout, 1000);
  EXPECT_EQ(q77::sessionOf(0)->iomCount, 2);
  EXPECT_EQ(rack().mm().statusFlags(2) & 0xC0, 0);
}

TEST_F(ResetIom, UnacknowledgedResetLeavesTheSlotRegistered) {
  ASSERT_EQ(registerAll(), 0u);
  rack().mm().setOffline(true);
  EXPECT_EQ(Q77_ResetIom(0, 2, 20, 1), Q77_ERR_TIMEOUT);
  EXPECT_EQ(slot(2).descriptor->productId, 7785);
  EXPECT_EQ(q77::sessionOf(0)->iomCount, 2);
}

TEST_F(ResetIom, ModuleThatNeverComesBackLeavesThePortEmpty) {
  ASSERT_EQ(registerAll(), 0u);
  acknowledgeResetsWithEmptyDatagrams();
  // The MM answers each frame for a silent module with its status alone, no data.
  rack().mm().setSilent(2, true);
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(Q77_ResetIom(0, 2, 200, 0), Q77_ERR_RESPONSE + 2);
  EXPECT_EQ(wire.count(), 11u);  // the reset and ten reads
  EXPECT_EQ(slot(2).descriptor->productId, 0);
  EXPECT_EQ(q77::sessionOf(0)->iomCount, 1);
  EXPECT_EQ(relayReadAt(2), Q77_ERR_NO_IOM + 2);
}

}  // namespace
