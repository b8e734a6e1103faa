// The 7768's scheduled actions: one counter channel (opcodes without a channel number)
// and the output generator. Its own argument checks are never recorded: the
// preload index is checked before anything else, the common-control
// arguments right after the handle lookup.
#include "modules/action_start.h"
#include "modules/counter.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace {

using namespace q77;
using namespace q77::modules;
using namespace q77::modules::counter;

constexpr std::int16_t kModel = Q77_MODEL_7768;

std::uint32_t nullPointer(Transaction& t) { return recordStatus(t, Q77_ERR_NULL_POINTER); }

template <class T>
std::uint32_t scheduleValue(Q77_HTRANSACT hTransact, std::uint8_t port, std::uint8_t opcode, T value) {
  const ActionStart start = startModuleAction(hTransact, port, kModel);
  if (!start.ready()) return start.status;
  return appendCommand(*start.transaction, opcode, &value, sizeof value, FORMAT_EMPTY, kDefaultStatusMask, nullptr);
}

}  // namespace

extern "C" {

Q77_API uint32_t Q77_Sched7768_SetControlReg(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t CtrlReg) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  return appendSetControlReg(*start.transaction, kSetControlReg, CtrlReg);
}

Q77_API uint32_t Q77_Sched7768_SetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t Mode) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  return appendSetMode(t, kSetMode, Mode, &fields7768(t).channel->Mode);
}

Q77_API uint32_t Q77_Sched7768_GetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* Mode) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  if (Mode == nullptr) return nullPointer(t);
  return appendStateRead(t, &fields7768(t).channel->Mode, Mode);
}

Q77_API uint32_t Q77_Sched7768_GetStatus(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* Status) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  if (Status == nullptr) return nullPointer(*start.transaction);
  return appendGetStatus(*start.transaction, kGetStatus, Status);
}

Q77_API uint32_t Q77_Sched7768_SetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Index, uint32_t DataVal) {
  if (Index >= kPreloads) return Q77_ERR_BAD_ARGUMENT2;
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  return appendSetPreload(t, static_cast<std::uint8_t>(kSetPreload0 + Index), DataVal, &fields7768(t).channel->Preload[Index]);
}

Q77_API uint32_t Q77_Sched7768_GetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Index, uint32_t* DataVal) {
  if (Index >= kPreloads) return Q77_ERR_BAD_ARGUMENT2;
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  if (DataVal == nullptr) return nullPointer(t);
  return appendStateRead(t, &fields7768(t).channel->Preload[Index], DataVal);
}

Q77_API uint32_t Q77_Sched7768_GetCounts(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t* Counts,
                                         uint16_t* Timestamp) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  if (Counts == nullptr) return nullPointer(*start.transaction);
  return appendGetCounts(*start.transaction, 0, Counts, Timestamp);
}

Q77_API uint32_t Q77_Sched7768_SetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t GateTime,
                                                uint8_t TimestampRes) {
  Transaction* held = validate(hTransact);
  if (held == nullptr) return Q77_ERR_BAD_TRANSACTION;
  if (!gateTimeInRange(GateTime)) return Q77_ERR_BAD_ARGUMENT;
  if (TimestampRes > kMaxTimestampRes) return Q77_ERR_BAD_ARGUMENT2;
  const ActionStart start = startModuleAction(*held, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  return appendSetCommonControl(t, commonControlWord(GateTime, TimestampRes), fields7768(t).commonControl);
}

Q77_API uint32_t Q77_Sched7768_GetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* GateTime,
                                                uint8_t* TimestampRes) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  if (GateTime == nullptr || TimestampRes == nullptr) return nullPointer(t);
  return appendGetCommonControl(t, fields7768(t).commonControl, GateTime, TimestampRes);
}

Q77_API uint32_t Q77_Sched7768_OutEnable(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Enable) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  return appendCommand(*start.transaction, Enable != 0 ? kOutEnable : kOutDisable, nullptr, 0, FORMAT_EMPTY,
                       kDefaultStatusMask, nullptr);
}

Q77_API uint32_t Q77_Sched7768_SetOutMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t OutMode) {
  return scheduleValue(hTransact, IomPort, kSetOutMode, OutMode);
}

Q77_API uint32_t Q77_Sched7768_SetAmpl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t Ampl) {
  return scheduleValue(hTransact, IomPort, kSetAmpl, Ampl);
}

Q77_API uint32_t Q77_Sched7768_SetOutputFrq(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t OutputFrq) {
  return scheduleValue(hTransact, IomPort, kSetOutputFrq, OutputFrq);
}

Q77_API uint32_t Q77_Sched7768_SetPWMFrq(Q77_HTRANSACT hTransact, uint8_t IomPort, uint32_t PWMFrq) {
  return scheduleValue(hTransact, IomPort, kSetPwmFrq, PWMFrq);
}

}  // extern "C"

namespace {

std::uint32_t applyChannelMode(Q77_HTRANSACT hTransact, std::uint8_t port, std::uint16_t mode, bool zeroPreloadFirst) {
  Transaction* held = validate(hTransact);
  if (held == nullptr) return Q77_ERR_BAD_TRANSACTION;
  Transaction& t = *held;
  const ActionStart start = startModuleAction(t, port, kModel);
  if (!start.ready()) return start.status;
  return appendModeSequence(t, 0, fields7768(t), mode, zeroPreloadFirst);
}

}  // namespace

extern "C" {

Q77_API uint32_t Q77_Sched7768_SetModeEncoder(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XPolarity,
                                              uint16_t XPreload, uint16_t ClockMode) {
  return applyChannelMode(hTransact, IomPort, encoderMode(XPolarity, XPreload, ClockMode), false);
}

Q77_API uint32_t Q77_Sched7768_SetModePulseGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XPolarity,
                                               uint16_t XPreload, uint16_t OutPolarity) {
  return applyChannelMode(hTransact, IomPort, pulseGenMode(XPolarity, XPreload, OutPolarity), false);
}

Q77_API uint32_t Q77_Sched7768_SetModePwmGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t OutPolarity) {
  return applyChannelMode(hTransact, IomPort, pwmGenMode(OutPolarity), false);
}

Q77_API uint32_t Q77_Sched7768_SetModePulseMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XActiveHigh) {
  return applyChannelMode(hTransact, IomPort, pulseMeasMode(XActiveHigh), false);
}

Q77_API uint32_t Q77_Sched7768_SetModePeriodMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XPolarity) {
  return applyChannelMode(hTransact, IomPort, periodMeasMode(XPolarity), true);
}

Q77_API uint32_t Q77_Sched7768_SetModeFreqMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t XSource) {
  return applyChannelMode(hTransact, IomPort, freqMeasMode(XSource), true);
}

}  // extern "C"
