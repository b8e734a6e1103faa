// The 7762's scheduled actions: four channels, the channel number in bits 4..7 of each
// opcode. Every check runs after the port selection and its failure is
// recorded in the transaction.
#include "modules/action_start.h"
#include "modules/counter.h"
#include "sched/builder.h"
#include "sched/pool.h"

namespace {

using namespace q77;
using namespace q77::modules;
using namespace q77::modules::counter;

constexpr std::int16_t kModel = Q77_MODEL_7762;

// The port selected, then the channel checked (a bad one is recorded).
ActionStart checkChannel(ActionStart start, std::uint8_t chan) {
  if (start.ready() && chan >= kChannels7762) start.status = recordStatus(*start.transaction, Q77_ERR_BAD_ARGUMENT);
  return start;
}
ActionStart startChannel(Q77_HTRANSACT hTransact, std::uint8_t port, std::uint8_t chan) {
  return checkChannel(startModuleAction(hTransact, port, kModel), chan);
}
ActionStart startChannel(Transaction& t, std::uint8_t port, std::uint8_t chan) {
  return checkChannel(startModuleAction(t, port, kModel), chan);
}

std::uint8_t opcode(std::uint8_t chan, std::uint8_t function) {
  return static_cast<std::uint8_t>(chan * 16 + function);
}

std::uint32_t nullPointer(Transaction& t) { return recordStatus(t, Q77_ERR_NULL_POINTER); }

}  // namespace

extern "C" {

Q77_API uint32_t Q77_Sched7762_SetControlReg(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t CtrlReg) {
  const ActionStart s = startChannel(hTransact, IomPort, Chan);
  if (!s.ready()) return s.status;
  return appendSetControlReg(*s.transaction, opcode(Chan, kSetControlReg), CtrlReg);
}

Q77_API uint32_t Q77_Sched7762_SetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint16_t Mode) {
  const ActionStart s = startChannel(hTransact, IomPort, Chan);
  if (!s.ready()) return s.status;
  Transaction& t = *s.transaction;
  return appendSetMode(t, opcode(Chan, kSetMode), Mode, &fields7762(t, Chan).channel->Mode);
}

Q77_API uint32_t Q77_Sched7762_GetMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint16_t* Mode) {
  const ActionStart s = startChannel(hTransact, IomPort, Chan);
  if (!s.ready()) return s.status;
  Transaction& t = *s.transaction;
  if (Mode == nullptr) return nullPointer(t);
  return appendStateRead(t, &fields7762(t, Chan).channel->Mode, Mode);
}

Q77_API uint32_t Q77_Sched7762_GetStatus(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint16_t* Status) {
  const ActionStart s = startChannel(hTransact, IomPort, Chan);
  if (!s.ready()) return s.status;
  if (Status == nullptr) return nullPointer(*s.transaction);
  return appendGetStatus(*s.transaction, opcode(Chan, kGetStatus), Status);
}

Q77_API uint32_t Q77_Sched7762_SetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t Index,
                                          uint32_t DataVal) {
  const ActionStart s = startChannel(hTransact, IomPort, Chan);
  if (!s.ready()) return s.status;
  Transaction& t = *s.transaction;
  if (Index >= kPreloads) return recordStatus(t, Q77_ERR_BAD_ARGUMENT2);
  return appendSetPreload(t, opcode(Chan, static_cast<std::uint8_t>(kSetPreload0 + Index)), DataVal,
                          &fields7762(t, Chan).channel->Preload[Index]);
}

Q77_API uint32_t Q77_Sched7762_GetPreload(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t Index,
                                          uint32_t* DataVal) {
  const ActionStart s = startChannel(hTransact, IomPort, Chan);
  if (!s.ready()) return s.status;
  Transaction& t = *s.transaction;
  if (Index >= kPreloads) return recordStatus(t, Q77_ERR_BAD_ARGUMENT2);
  if (DataVal == nullptr) return nullPointer(t);
  return appendStateRead(t, &fields7762(t, Chan).channel->Preload[Index], DataVal);
}

Q77_API uint32_t Q77_Sched7762_GetCounts(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint32_t* Counts,
                                         uint16_t* Timestamp) {
  const ActionStart s = startChannel(hTransact, IomPort, Chan);
  if (!s.ready()) return s.status;
  if (Counts == nullptr) return nullPointer(*s.transaction);
  return appendGetCounts(*s.transaction, opcode(Chan, 0), Counts, Timestamp);
}

Q77_API uint32_t Q77_Sched7762_SetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t GateTime,
                                                uint8_t TimestampRes) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  // Both checks run; the timestamp unit's code is the one kept when both fail.
  if (TimestampRes > kMaxTimestampRes) return recordStatus(t, Q77_ERR_BAD_ARGUMENT2);
  if (!gateTimeInRange(GateTime)) return recordStatus(t, Q77_ERR_BAD_ARGUMENT);
  return appendSetCommonControl(t, commonControlWord(GateTime, TimestampRes), fields7762(t, 0).commonControl);
}

Q77_API uint32_t Q77_Sched7762_GetCommonControl(Q77_HTRANSACT hTransact, uint8_t IomPort, uint16_t* GateTime,
                                                uint8_t* TimestampRes) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return start.status;
  Transaction& t = *start.transaction;
  if (GateTime == nullptr || TimestampRes == nullptr) return nullPointer(t);
  return appendGetCommonControl(t, fields7762(t, 0).commonControl, GateTime, TimestampRes);
}

}  // extern "C"

namespace {

// The handle lookup every shortcut makes first, then the mode sequence on channel chan.
std::uint32_t applyChannelMode(Q77_HTRANSACT hTransact, std::uint8_t port, std::uint8_t chan, std::uint16_t mode,
                               bool zeroPreloadFirst) {
  Transaction* held = validate(hTransact);
  if (held == nullptr) return Q77_ERR_BAD_TRANSACTION;
  Transaction& t = *held;
  const ActionStart s = startChannel(t, port, chan);
  if (!s.ready()) return s.status;
  return appendModeSequence(t, opcode(chan, 0), fields7762(t, chan), mode, zeroPreloadFirst);
}

}  // namespace

extern "C" {

Q77_API uint32_t Q77_Sched7762_SetModeEncoder(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                              uint16_t XPolarity, uint16_t XPreload, uint16_t ClockMode) {
  return applyChannelMode(hTransact, IomPort, Chan, encoderMode(XPolarity, XPreload, ClockMode), false);
}

Q77_API uint32_t Q77_Sched7762_SetModePulseGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                               uint16_t XPolarity, uint16_t XPreload, uint16_t OutPolarity) {
  return applyChannelMode(hTransact, IomPort, Chan, pulseGenMode(XPolarity, XPreload, OutPolarity), false);
}

Q77_API uint32_t Q77_Sched7762_SetModePwmGen(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                             uint16_t OutPolarity) {
  return applyChannelMode(hTransact, IomPort, Chan, pwmGenMode(OutPolarity), false);
}

Q77_API uint32_t Q77_Sched7762_SetModePulseMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                                uint16_t XActiveHigh) {
  return applyChannelMode(hTransact, IomPort, Chan, pulseMeasMode(XActiveHigh), false);
}

Q77_API uint32_t Q77_Sched7762_SetModePeriodMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                                 uint16_t XPolarity) {
  return applyChannelMode(hTransact, IomPort, Chan, periodMeasMode(XPolarity), true);
}

Q77_API uint32_t Q77_Sched7762_SetModeFreqMeas(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                               uint16_t XSource) {
  return applyChannelMode(hTransact, IomPort, Chan, freqMeasMode(XSource), true);
}

}  // extern "C"
