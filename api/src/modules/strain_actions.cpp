// The strain family's scheduled actions.
#include "modules/action_start.h"
#include "modules/strain.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace q77::modules::strain {

namespace {

// The read-values answer: 4 sample words and 4 counters, copied as they come
// (the module sends low byte first).
constexpr std::uint8_t kSampleBytes = 4 * kChannels7746;
constexpr std::uint8_t kCounterBytes = kChannels7746;
constexpr std::uint16_t kReadValuesFormat[] = {formatEntry(kChannels7746, 4, true),
                                               formatEntry(kChannels7746, 1, true), 0};

// Appends the read-values command; its answer lands in the transaction's
// scratch, from where the caller's copy handlers take it (handlers run in
// registration order, so each read of a transaction delivers its own answer).
std::uint32_t appendReadValues(Transaction& t) {
  return appendCommand(t, kReadValues, nullptr, 0, kReadValuesFormat, kDefaultStatusMask, t.scratch);
}

}  // namespace

std::uint32_t scheduleGetValues(Transaction& t, std::uint8_t port, std::int32_t* samples, std::uint8_t* counters) {
  const ActionStart start = startModuleAction(t, port, kModel);
  if (!start.ready()) return start.status;
  if (samples == nullptr) return recordStatus(t, Q77_ERR_NULL_POINTER);
  if (appendReadValues(t) != 0) return t.status;
  registerHandler(t, &t.scratch[0], samples, kSampleBytes, copyHandler, nullptr);
  if (counters != nullptr) registerHandler(t, &t.scratch[kSampleBytes], counters, kCounterBytes, copyHandler, nullptr);
  return t.status;
}

}  // namespace q77::modules::strain

using namespace q77;
using namespace q77::modules;
using namespace q77::modules::strain;

extern "C" {

Q77_API uint32_t Q77_Sched7746_SetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint32_t Mode) {
  Transaction* held = validate(hTransact);
  if (held == nullptr) return Q77_ERR_BAD_TRANSACTION;
  if (Chan >= kChannels7746) return Q77_ERR_BAD_ARGUMENT2;  // not recorded: the transaction goes on
  const ActionStart start = startModuleAction(*held, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  // The module restarts the channel's count with the new mode, so the driver's count starts again too.
  Iom7746State& s = modelState<Iom7746State>(t.session->slots[IomPort]);
  s.ConvTotal[Chan] = 0;
  s.ConvCounter[Chan] = 0;
  s.ConvSeen[Chan] = 0;
  const std::uint8_t arguments[5] = {Chan, static_cast<std::uint8_t>(Mode), static_cast<std::uint8_t>(Mode >> 8),
                                     static_cast<std::uint8_t>(Mode >> 16), static_cast<std::uint8_t>(Mode >> 24)};
  return appendCommand(t, kSetMode, arguments, sizeof arguments, FORMAT_EMPTY, kDefaultStatusMask, nullptr);
}

Q77_API uint32_t Q77_Sched7746_SetVoltages(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Excitation) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  return appendCommand(*start.transaction, kSetVoltages, &Excitation, 1, FORMAT_EMPTY, kDefaultStatusMask,
                       nullptr);
}

Q77_API uint32_t Q77_Sched7746_GetValues(Q77_HTRANSACT hTransact, uint8_t IomPort, int32_t* Samples,
                                         uint8_t* Counters) {
  Transaction* t = validate(hTransact);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  return scheduleGetValues(*t, IomPort, Samples, Counters);
}

Q77_API uint32_t Q77_Sched7746_RefreshData(Q77_HTRANSACT hTransact, uint8_t IomPort) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  if (appendReadValues(t) != 0) return t.status;
  Iom7746State& s = modelState<Iom7746State>(t.session->slots[IomPort]);
  registerHandler(t, &t.scratch[0], s.RawSample, kSampleBytes, copyHandler, nullptr);
  registerHandler(t, &t.scratch[kSampleBytes], s.ConvCounter, kCounterBytes, copyHandler, nullptr);
  return t.status;
}

}  // extern "C"
