// Actions every IOM understands, against the simulator: what goes on the
// wire, what comes back, and the status masks and sticky bits of the clear.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "core/driver.h"
#include "modules/generic_actions.h"
#include "q7700.h"
#include "sched/pool.h"
#include "support/rack_fixture.h"
#include "support/wire_capture.h"

namespace {

using q7700sim::Bytes;

// Drives the generic actions against a simulated rack with a 7785 on port 4 and a 7727 on port 6.
// A test appends actions to a transaction, mostly through run, and then compares the returned
// code, the per-port status bytes and the captured datagrams. Sticky bits are kept in the driver's
// session, so tests plant and read them there and see them counted in the result of an execution.
// Actions must be appended before the execution, and the variables they fill must live until it
// returns.
class GenericActions : public q77test::RackTest {
 protected:
  q77test::RackOptions rackOptions() const override {
    q77test::RackOptions options;
    // The two firmware bytes differ, so a read that swapped them would give 0x0302 and fail.
    options.modules = {{q77test::moduleAt(4, 7785, 0x0203),
                        q77test::moduleAt(6, 7727, 0x0110)}};
    return options;
  }

  // Runs build on a fresh transaction (no retries, so the first byte goes as built).
  std::uint32_t run(const std::function<void(Q77_HTRANSACT)>& build, std::uint8_t* iomStatus = nullptr,
                    std::int32_t timeoutMs = 1000) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    // An EXPECT, since the ASSERT macros need a function that returns void.
    EXPECT_NE(t, nullptr);
    // Results of the single appends are dropped here; a failed append stays in the transaction and
    // comes back from the execution.
    build(t);
    return Q77_SchedExecute(t, timeoutMs, iomStatus);
  }

  std::uint8_t& stickyStatus(int port) { return q77::sessionOf(0)->slots[port].stickyStatus; }

  // Replaces the status byte of every response frame for port (answers carry no sequence bits here).
  void answerWithStatus(std::uint8_t port, std::uint8_t status) {
    // Captures by value because the hook is called after this function has returned.
    rack().simulator().setAnswerHook([port, status](const q7700sim::Incoming&, std::vector<q7700sim::Outgoing> out) {
      for (auto& o : out) {
        // Steps from frame to frame by the length in the second byte: 04 03 00 06 03 00 is visited
        // at 0 and 3. A length below 3 ends the walk, as a zero would otherwise loop forever.
        for (std::size_t i = 0; i + 2 < o.bytes.size() && o.bytes[i + 1] >= 3; i += o.bytes[i + 1]) {
          if (o.bytes[i] == port) o.bytes[i + 2] = status;
        }
      }
      return out;
    });
  }
};

TEST_F(GenericActions, ReadsIdentityOfModulesAndOfTheMm) {
  std::int16_t product = 0, mmProduct = 0;
  std::uint16_t version = 0;
  std::uint8_t address = 0, mmAddress = 0;
  EXPECT_EQ(run([&](Q77_HTRANSACT t) {
              Q77_Sched7700_IomGetProductID(t, 4, &product);
              Q77_Sched7700_GetFirmwareVersion(t, 4, &version);
              Q77_Sched7700_GetAddress(t, 4, &address);
              Q77_Sched7700_IomGetProductID(t, Q77_MM_PORT, &mmProduct);
              Q77_Sched7700_GetAddress(t, Q77_MM_PORT, &mmAddress);
            }),
            0u);
  EXPECT_EQ(product, 7785);
  EXPECT_EQ(version, 0x0203);  // sent most significant byte first, held in host order
  EXPECT_EQ(address, 4);
  EXPECT_EQ(mmProduct, Q77_MODEL_7705);
  EXPECT_EQ(mmAddress, 0xFF);
}

TEST_F(GenericActions, NopReportsTheModuleStatusInItsPortsByte) {
  rack().mm().setStatusFlags(4, 0xA4);  // reset flag, bit 5 (never counts), model flag 2
  std::array<std::uint8_t, 16> status{};
  // The filler shows that all 16 entries are written: ports without a flag must come back as 0,
  // not 0x55.
  status.fill(0x55);
  // 0xA4 without bit 5 is 0x84. Both the reset flag and model flag 2 are left, and the reset flag
  // decides the code.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, 4); }, status.data()), Q77_ERR_IOM_RESET + 4);
  std::array<std::uint8_t, 16> expected{};
  expected[4] = 0x84;
  EXPECT_EQ(status, expected);
}

TEST_F(GenericActions, EveryGenericActionRejectsPort16AndKeepsTheFailure) {
  std::int16_t product = 0;
  std::uint16_t version = 0;
  std::uint8_t address = 0;
  const std::array<std::function<std::uint32_t(Q77_HTRANSACT)>, 5> actions{
      [](Q77_HTRANSACT t) { return Q77_Sched7700_Nop(t, 16); },
      [](Q77_HTRANSACT t) { return Q77_Sched7700_ClearStatus(t, 16, 0xC0); },
      [&](Q77_HTRANSACT t) { return Q77_Sched7700_IomGetProductID(t, 16, &product); },
      [&](Q77_HTRANSACT t) { return Q77_Sched7700_GetFirmwareVersion(t, 16, &version); },
      [&](Q77_HTRANSACT t) { return Q77_Sched7700_GetAddress(t, 16, &address); },
  };
  q77test::WireCapture wire(rack().simulator());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    EXPECT_EQ(actions[i](t), Q77_ERR_BAD_PORT) << "action " << i;
    // A valid action after the failed one gets the first failure back, so a caller may check just
    // the execution.
    EXPECT_EQ(Q77_Sched7700_Nop(t, 4), Q77_ERR_BAD_PORT) << "action " << i;
    EXPECT_EQ(Q77_SchedExecute(t, 1000, nullptr), Q77_ERR_BAD_PORT) << "action " << i;
  }
  EXPECT_EQ(wire.count(), 0u);
}

TEST_F(GenericActions, NullHandleIsRejectedByEveryExport) {
  std::int16_t product = 0;
  std::uint16_t version = 0;
  std::uint8_t address = 0;
  EXPECT_EQ(Q77_Sched7700_Nop(nullptr, 4), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7700_ClearStatus(nullptr, 4, 0x10), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7700_IomGetProductID(nullptr, 4, &product), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7700_GetFirmwareVersion(nullptr, 4, &version), Q77_ERR_BAD_TRANSACTION);
  EXPECT_EQ(Q77_Sched7700_GetAddress(nullptr, 4, &address), Q77_ERR_BAD_TRANSACTION);
}

TEST_F(GenericActions, ClearStatusNeverSendsBit5) {
  q77test::WireCapture wire(rack().simulator());
  // 0x20 without bit 5 leaves a mask of 0, and the frame is still sent.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 4, 0x20); }), 0u);
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, Q77_MM_PORT, 0xFF); }), 0u);
  ASSERT_EQ(wire.count(), 2u);
  EXPECT_EQ(wire.datagrams()[0], (Bytes{0x04, 0x04, 0xF2, 0x00}));
  EXPECT_EQ(wire.datagrams()[1], (Bytes{0xFF, 0x04, 0xF2, 0xDF}));
}

TEST_F(GenericActions, ClearStatusTravelsInAFrameOfItsOwn) {
  q77test::WireCapture wire(rack().simulator());
  EXPECT_EQ(run([](Q77_HTRANSACT t) {
              Q77_Sched7700_Nop(t, 6);
              Q77_Sched7700_ClearStatus(t, 6, 0xC0);
              Q77_Sched7700_Nop(t, 6);
            }),
            0u);
  ASSERT_EQ(wire.count(), 1u);
  // The middle frame is the clear. An answer frame has one status byte, so sharing a frame would
  // drop the cleared flags for the Nops too.
  EXPECT_EQ(wire.datagrams()[0], (Bytes{0x06, 0x03, 0xFF, 0x06, 0x04, 0xF2, 0xC0, 0x06, 0x03, 0xFF}));
}

TEST_F(GenericActions, FlagsBeingClearedDoNotCountInTheClearsAnswer) {
  std::array<std::uint8_t, 16> status{};
  answerWithStatus(6, 0xC0);
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 6, 0xC0); }, status.data()), 0u);
  EXPECT_EQ(status[6], 0x00);
  // The clear's frame still counts every bit it does not clear.
  answerWithStatus(6, 0xC1);
  // 0xC1 without the mask 0xC0 leaves 0x01. The reset flag is masked out, so the code is the plain
  // status one.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 6, 0xC0); }, status.data()),
            Q77_ERR_IOM_STATUS + 6);
  EXPECT_EQ(status[6], 0x01);
}

TEST_F(GenericActions, ClearingStickyBitsTakesEffectOnlyWhenTheTransactionSucceeds) {
  stickyStatus(4) = 0x10;
  // The module itself reports nothing here; the code comes from the sticky bit alone.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, 4); }), Q77_ERR_IOM_STATUS + 4);

  // A clear without the driver's bits leaves them alone.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 4, 0xC0); }), Q77_ERR_IOM_STATUS + 4);
  EXPECT_EQ(stickyStatus(4), 0x10);

  rack().mm().setOffline(true);
  // No answer arrives, so the clear never completes and the bit must survive. The short timeout
  // keeps the test quick.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 4, 0x10); }, nullptr, 50), Q77_ERR_TIMEOUT);
  EXPECT_EQ(stickyStatus(4), 0x10);

  rack().mm().setOffline(false);
  // Already 0 in this transaction: the sticky bit being cleared does not count against its own
  // clear.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 4, 0x10); }), 0u);
  EXPECT_EQ(stickyStatus(4), 0x00);
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, 4); }), 0u);
}

TEST_F(GenericActions, ClearBehindAResetOfTheSamePortStillClearsTheStickyBits) {
  // The clear travels in a frame of its own behind the reset's, which expects
  // no answer; its handler belongs to the clear's frame, so the driver's bit
  // goes once the clear is answered.
  stickyStatus(4) = 0x10;
  q77test::WireCapture wire(rack().simulator());
  // The reset raises the module's reset flag, which the mask 0x10 does not cover, so the clear's
  // answer reports it.
  EXPECT_EQ(run([](Q77_HTRANSACT t) {
              q77::modules::scheduleIomReset(*q77::validate(t), 4);
              Q77_Sched7700_ClearStatus(t, 4, 0x10);
            }),
            Q77_ERR_IOM_RESET + 4);
  ASSERT_EQ(wire.count(), 1u);
  EXPECT_EQ(wire.datagrams()[0], (Bytes{0x04, 0x03, 0xF1, 0x04, 0x04, 0xF2, 0x10}));
  // A status code is not a failed transaction: the clear was answered, so the bit goes although
  // the result was not 0.
  EXPECT_EQ(stickyStatus(4), 0x00);
}

TEST_F(GenericActions, AResetBehindAnsweredCommandsOfItsPortSucceedsAndResetsTheModule) {
  // The module answers the read's frame and nothing for the reset's own.
  q77test::WireCapture wire(rack().simulator());
  std::int16_t product = 0;
  EXPECT_EQ(run([&](Q77_HTRANSACT t) {
              Q77_Sched7700_Nop(t, 4);
              Q77_Sched7700_IomGetProductID(t, 4, &product);
              q77::modules::scheduleIomReset(*q77::validate(t), 4);
            }),
            0u);
  EXPECT_EQ(product, 7785);
  ASSERT_EQ(wire.count(), 1u);
  // Nop and the read share the first frame; the reset stands alone because nothing answers it.
  EXPECT_EQ(wire.datagrams()[0], (Bytes{0x04, 0x04, 0xFF, 0xF5, 0x04, 0x03, 0xF1}));
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_Nop(t, 4); }), Q77_ERR_IOM_RESET + 4);
}

TEST_F(GenericActions, ClearingOneStickyBitKeepsTheOther) {
  stickyStatus(6) = 0x18;
  // 0x18 holds bits 3 and 4. Bit 4 is not in the mask, so it still counts while bit 3 is cleared.
  EXPECT_EQ(run([](Q77_HTRANSACT t) { Q77_Sched7700_ClearStatus(t, 6, 0x08); }), Q77_ERR_IOM_STATUS + 6);
  EXPECT_EQ(stickyStatus(6), 0x10);
}

}  // namespace
