#include "modules/mm_actions.h"

#include "core/wire.h"
#include "modules/action_start.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace {

using namespace q77;
using namespace q77::modules;

std::uint32_t scheduleMm(Transaction& t, std::uint8_t opcode, const std::uint8_t* arguments,
                         std::size_t argumentBytes, UnpackFormat format, void* destination) {
  const ActionStart start = startMmAction(t);
  if (!start.ready()) return start.status;
  return appendCommand(t, opcode, arguments, argumentBytes, format, kDefaultStatusMask, destination);
}

std::uint32_t scheduleMm(Q77_HTRANSACT hTransact, std::uint8_t opcode, const std::uint8_t* arguments,
                         std::size_t argumentBytes, UnpackFormat format, void* destination) {
  Transaction* t = validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return scheduleMm(*t, opcode, arguments, argumentBytes, format, destination);
}

}  // namespace

namespace q77::modules {

std::uint32_t scheduleLinkStatus(Transaction& transaction, std::uint16_t* linkStatus) {
  return scheduleMm(transaction, wire::op::kLinkStatus, nullptr, 0, FORMAT_WORD, linkStatus);
}

}  // namespace q77::modules

extern "C" {

Q77_API uint32_t Q77_Sched7705_GetLinkStatus(Q77_HTRANSACT hTransact, uint16_t* LinkStatus) {
  Transaction* t = validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return scheduleLinkStatus(*t, LinkStatus);
}

Q77_API uint32_t Q77_Sched7705_GetInterlocks(Q77_HTRANSACT hTransact, uint8_t* Interlocks) {
  return scheduleMm(hTransact, wire::op::kInterlocks, nullptr, 0, FORMAT_BYTE, Interlocks);
}

Q77_API uint32_t Q77_Sched7705_SetWatchdog(Q77_HTRANSACT hTransact, uint32_t Interval) {
  // The MM takes one byte: tenths of a second, 0 disabling the watchdog.
  const auto tenths = static_cast<std::uint8_t>(Interval & 0xFFu);
  return scheduleMm(hTransact, wire::op::kSetWatchdog, &tenths, 1, FORMAT_EMPTY, nullptr);
}

}  // extern "C"
