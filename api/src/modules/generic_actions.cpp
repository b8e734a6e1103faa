#include "modules/generic_actions.h"

#include "core/status.h"
#include "core/wire.h"
#include "modules/action_start.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace q77::modules {

namespace {

// Bit 5 of a status byte means nothing and is never sent in a clear.
constexpr std::uint8_t kClearableBits = kCountedStatusBits;

std::uint32_t scheduleGeneric(Transaction& t, std::uint8_t port, std::uint8_t opcode, UnpackFormat format,
                              void* destination) {
  const ActionStart start = startGenericAction(t, port);
  if (!start.ready()) return start.status;
  return appendCommand(t, opcode, nullptr, 0, format, kDefaultStatusMask, destination);
}

std::uint32_t scheduleGeneric(Q77_HTRANSACT hTransact, std::uint8_t port, std::uint8_t opcode, UnpackFormat format,
                              void* destination) {
  Transaction* t = validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return scheduleGeneric(*t, port, opcode, format, destination);
}

}  // namespace

std::uint32_t scheduleClearStatus(Transaction& t, std::uint8_t port, std::uint8_t flags) {
  const ActionStart start = startGenericAction(t, port);
  if (!start.ready()) return start.status;
  const std::uint8_t cleared = flags & kClearableBits;
  // The bits being cleared must not count as errors in the clear's own answer,
  // so the clear travels in a frame of its own with them masked out.
  const auto mask = static_cast<std::uint8_t>(~cleared);
  if (appendCommand(t, wire::op::kClearStatus, &cleared, 1, FORMAT_EMPTY, mask, nullptr) != 0) return t.status;
  if ((cleared & kStickyStatusBits) != 0 && port < kPortCount) {
    // The handler runs only after a clean response check, so the driver's own
    // bits go only when the module has really cleared its flags. It is
    // registered after the clear is appended, on the clear's own frame: before
    // it, behind an IOM reset of the same port, the current frame expects no
    // answer and the handler would be lost although the clear is answered.
    auto* copy = static_cast<std::uint8_t*>(allocateArgScratch(t, 1));
    if (copy != nullptr) {
      *copy = cleared;
      registerHandler(t, copy, nullptr, 1, clearStickyStatusHandler, nullptr);
    }
  }
  return t.status;
}

std::uint32_t scheduleProductId(Transaction& t, std::uint8_t port, std::int16_t* productId) {
  return scheduleGeneric(t, port, wire::op::kProductId, FORMAT_WORD, productId);
}

std::uint32_t scheduleFirmwareVersion(Transaction& t, std::uint8_t port, std::uint16_t* version) {
  return scheduleGeneric(t, port, wire::op::kFirmwareVersion, FORMAT_WORD, version);
}

std::uint32_t scheduleIomReset(Transaction& transaction, std::uint8_t port) {
  if (selectGenericPort(transaction, port) != 0) return transaction.status;
  return appendCommand(transaction, wire::op::kReset, nullptr, 0, FORMAT_NO_RESPONSE, kDefaultStatusMask, nullptr);
}

void clearStickyStatusHandler(ActionRecord* action) {
  action->slot->stickyStatus = static_cast<std::uint8_t>(action->slot->stickyStatus & ~*action->source);
}

}  // namespace q77::modules

using namespace q77;
using namespace q77::modules;

extern "C" {

Q77_API uint32_t Q77_Sched7700_Nop(Q77_HTRANSACT hTransact, uint8_t IomPort) {
  return scheduleGeneric(hTransact, IomPort, wire::op::kNop, FORMAT_EMPTY, nullptr);
}

Q77_API uint32_t Q77_Sched7700_ClearStatus(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t RstFlags) {
  Transaction* t = validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return scheduleClearStatus(*t, IomPort, RstFlags);
}

Q77_API uint32_t Q77_Sched7700_IomGetProductID(Q77_HTRANSACT hTransact, uint8_t IomPort, int16_t* ProductID) {
  Transaction* t = validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return scheduleProductId(*t, IomPort, ProductID);
}

Q77_API uint32_t Q77_Sched7700_GetFirmwareVersion(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* Version) {
  Transaction* t = validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return scheduleFirmwareVersion(*t, IomPort, Version);
}

Q77_API uint32_t Q77_Sched7700_GetAddress(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* IomAddress) {
  return scheduleGeneric(hTransact, IomPort, wire::op::kAddress, FORMAT_BYTE, IomAddress);
}

}  // extern "C"
