// The 7746's registration hook, its sample words, and its four scheduled actions.
#include "modules/strain_7746.h"

#include "core/driver.h"
#include "modules/action_start.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace q77::modules::strain7746 {

namespace {

constexpr std::uint32_t kRangeBits = 0x30000000;
constexpr double kFullScaleWord = 2147483647.0;

// The read-values answer: 4 sample words and 4 counters, copied as they come
// (the module sends low byte first).
constexpr std::uint8_t kSampleBytes = 4 * k7746Channels;
constexpr std::uint8_t kCounterBytes = k7746Channels;
constexpr std::uint16_t kReadValuesFormat[] = {formatEntry(k7746Channels, 4, true),
                                               formatEntry(k7746Channels, 1, true), 0};

// Appends the read-values command; its answer lands in the transaction's
// scratch, from where the caller's copy handlers take it (handlers run in
// registration order, so each read of a transaction delivers its own answer).
std::uint32_t appendReadValues(Transaction& t) {
  return appendCommand(t, kReadValues, nullptr, 0, kReadValuesFormat, kDefaultStatusMask, t.scratch);
}

}  // namespace

Range rangeOf(std::int32_t word) {
  const std::uint32_t bits = static_cast<std::uint32_t>(word) & kRangeBits;
  if (bits == kRangeBits) return Range::Above;
  if (bits == 0) return Range::Below;
  return Range::Inside;
}

double fraction(std::int32_t word) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word) << 3) / kFullScaleWord;
}

Iom7746State& stateOf(IomSlot& slot) { return modelState<Iom7746State>(slot); }

void initSlot(IomSlot* slot) {
  Iom7746State& s = stateOf(*slot);
  for (int c = 0; c < k7746Channels; ++c) {
    s.ConvTotal[c] = 0;
    s.ConvCounter[c] = 0;
    s.ConvSeen[c] = 0;
    s.RawSample[c] = 0;
    s.Offset[c] = 0.0;
    s.Scale[c] = 1.0;
    s.Tare[c] = 0.0;
  }
}

std::uint32_t scheduleGetValues(Transaction& t, std::uint8_t port, std::int32_t* samples, std::uint8_t* counters) {
  const ActionStart start = startModuleAction(t, port, kModel);
  if (!start.ready()) return start.status;
  if (samples == nullptr) return recordStatus(t, Q77_ERR_NULL_POINTER);
  if (appendReadValues(t) != 0) return t.status;
  registerHandler(t, &t.scratch[0], samples, kSampleBytes, copyHandler, nullptr);
  if (counters != nullptr) registerHandler(t, &t.scratch[kSampleBytes], counters, kCounterBytes, copyHandler, nullptr);
  return t.status;
}

Target findTarget(std::uint32_t hbd, std::uint8_t port, std::uint8_t channel) {
  Target target;
  target.session = sessionOf(hbd);
  if (target.session == nullptr) {
    target.status = Q77_ERR_BAD_HBD;
  } else if (port >= kPortCount) {
    target.status = Q77_ERR_BAD_PORT;
  } else if (target.session->slots[port].descriptor->productId != kModel) {
    target.status = Q77_ERR_WRONG_IOM;
  } else if (channel >= k7746Channels) {
    target.status = Q77_ERR_BAD_ARGUMENT2;
  } else {
    target.state = &stateOf(target.session->slots[port]);
  }
  return target;
}

}  // namespace q77::modules::strain7746

using namespace q77;
using namespace q77::modules;
using namespace q77::modules::strain7746;

extern "C" {

Q77_API uint32_t Q77_Sched7746_SetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint32_t Mode) {
  Transaction* held = validate(hTransact);
  if (held == nullptr) return Q77_ERR_BAD_TRANSACTION;
  if (Chan >= k7746Channels) return Q77_ERR_BAD_ARGUMENT2;  // not recorded: the transaction goes on
  const ActionStart start = startModuleAction(*held, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  // The module restarts the channel's count with the new mode, so the driver's count starts again too.
  Iom7746State& s = stateOf(t.session->slots[IomPort]);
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
  Iom7746State& s = stateOf(t.session->slots[IomPort]);
  registerHandler(t, &t.scratch[0], s.RawSample, kSampleBytes, copyHandler, nullptr);
  registerHandler(t, &t.scratch[kSampleBytes], s.ConvCounter, kCounterBytes, copyHandler, nullptr);
  return t.status;
}

}  // extern "C"
