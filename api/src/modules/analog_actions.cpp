// The analog family's scheduled actions, with the completion handlers that
// convert and deliver their answers.
#include <cmath>
#include <cstring>

#include "modules/action_start.h"
#include "modules/analog.h"
#include "sched/builder.h"

namespace q77::modules::analog {

namespace {

constexpr std::uint8_t kAllChannels = 0xFF;

// Little-endian 16-bit items, taken as they come.
constexpr std::uint16_t kFormatReadings[] = {formatEntry(kInputs, 2, true), 0};
constexpr std::uint16_t kFormatWord[] = {formatEntry(1, 2, true), 0};
constexpr std::uint16_t kFormatShortCal[] = {formatEntry(8, 2, true), 0};
constexpr std::uint16_t kFormatFullCal[] = {formatEntry(kMaxCalWords, 2, true), 0};

// Context of the output read-back handler: the output's number.
constexpr std::uint8_t kOutputIndex[kMaxOutputs] = {0, 1, 2, 3, 4, 5, 6, 7};

std::int16_t littleEndian16(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(bytes[0] | bytes[1] << 8);
}

std::uint16_t gainMaskOf(const std::uint8_t* types) {
  std::uint16_t mask = 0;
  for (int i = 0; i < kInputs; ++i)
    mask = static_cast<std::uint16_t>(mask | kAinTypeInfo[types[i]].gainBit << i);
  return mask;
}

// ---- Completion handlers (they run in the thread that waits for the transaction)

void convertReadings(ActionRecord* action) {
  const Iom7741State& state = modelState<Iom7741State>(*action->slot);
  auto* values = static_cast<double*>(action->destination);
  for (int i = 0; i < kInputs; ++i) values[i] = convertInput(state, i, littleEndian16(action->source + 2 * i));
}

void deliverTypes(ActionRecord* action) {
  Iom7741State& state = modelState<Iom7741State>(*action->slot);
  const auto moduleMask = static_cast<std::uint16_t>(littleEndian16(action->source));
  // A module that disagrees with the driver about any range has lost its setting.
  if (moduleMask != gainMaskOf(state.AinTypes)) std::memset(state.AinTypes, 0, sizeof state.AinTypes);
  std::memcpy(action->destination, state.AinTypes, sizeof state.AinTypes);
}

void deliverOutputVolts(ActionRecord* action) {
  const Iom7741State& state = modelState<Iom7741State>(*action->slot);
  const std::uint8_t channel = *static_cast<const std::uint8_t*>(action->format);
  const DacCalibration& cal = state.DacCal[channel];
  *static_cast<double*>(action->destination) =
      (littleEndian16(action->source) - cal.DacOffset) / (cal.DacScalar * kCountsPerVolt);
}

void setCompensation(ActionRecord* action) {
  Iom7741State& state = modelState<Iom7741State>(*action->slot);
  const std::uint8_t channel = action->source[0];
  const std::uint8_t exact = action->source[1];
  if (channel == kAllChannels) {
    std::memset(state.CjcExact, exact, sizeof state.CjcExact);
  } else {
    state.CjcExact[channel] = exact;
  }
}

// Registers copy of n argument bytes, delivered to destination at completion.
std::uint32_t deliverAtCompletion(Transaction& t, const void* bytes, std::size_t n, void* destination,
                                  Handler handler) {
  void* copy = allocateArgScratch(t, n);
  if (copy == nullptr) return t.status;
  std::memcpy(copy, bytes, n);
  registerHandler(t, static_cast<std::uint8_t*>(copy), destination, static_cast<std::uint16_t>(n), handler, nullptr);
  return t.status;
}

// The port's state once the action has started; the caller checked ready().
Iom7741State& selectedState(const ActionStart& start) {
  return modelState<Iom7741State>(start.transaction->session->slots[start.transaction->currentPort]);
}

std::uint32_t outputChannelCheck(Transaction& t, const Iom7741State& state, std::uint8_t channel) {
  if (channel >= state.DacCount) return recordStatus(t, Q77_ERR_BAD_ARGUMENT);
  return t.status;
}

// ---- GetCalData's completion: the words by the map, the floor, the copy, the recomputation.
void takeCalibration(ActionRecord* action) {
  Iom7741State& state = modelState<Iom7741State>(*action->slot);
  const auto word = [action, &state](int value) {
    const std::uint8_t* at = action->source + 2 * state.CalWordMap[value];
    return static_cast<std::int16_t>(at[0] | at[1] << 8);
  };
  state.CalZero10V = word(kZero10V);
  state.CalRef10V = word(kRef10V);
  state.CalZero100mV = word(kZero100mV);
  state.CalRef100mV = word(kRef100mV);
  for (int j = 0; j < state.CjSensorCount; ++j) state.CjRaw[j] = word(kFirstCjRaw + j);
  if (state.CalRef10V < kReferenceFloor) state.CalRef10V = kReferenceFloor;
  if (state.CalRef100mV < kReferenceFloor) state.CalRef100mV = kReferenceFloor;
  if (auto* out = static_cast<std::int16_t*>(action->destination)) {
    const std::int16_t values[kMaxCalWords] = {state.CalZero10V, state.CalRef10V, state.CalZero100mV, state.CalRef100mV,
                                               state.CjRaw[0], state.CjRaw[1], state.CjRaw[2], state.CjRaw[3],
                                               state.CjRaw[4], state.CjRaw[5], state.CjRaw[6], state.CjRaw[7]};
    std::memcpy(out, values, sizeof(std::int16_t) * static_cast<std::size_t>(state.CalWordCount));
  }
  recompute(state);
}

}  // namespace

std::uint32_t appendSetAout(Transaction& t, const Iom7741State& state, std::uint8_t channel, double volts) {
  // NaN has no DAC code: no comparison clamps it, and casting it is undefined.
  // Infinities clamp like any other value out of range.
  if (std::isnan(volts)) return recordStatus(t, Q77_ERR_BAD_ARGUMENT);
  const auto code = static_cast<std::uint16_t>(dacCode(state, channel, volts));
  const std::uint8_t arguments[3] = {channel, static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
  return appendCommand(t, op::kSetAout, arguments, sizeof arguments, FORMAT_EMPTY, kStatusMask, nullptr);
}

std::uint32_t appendReadEeprom(Transaction& t, std::uint8_t address, std::uint8_t* value) {
  return appendCommand(t, op::kReadEeprom, &address, 1, FORMAT_BYTE, kStatusMask, value);
}

}  // namespace q77::modules::analog

using namespace q77;
using namespace q77::modules;
using namespace q77::modules::analog;

extern "C" {

Q77_API int32_t Q77_Sched7741_SetAinTypes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Types) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  if (Types == nullptr) return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  for (int i = 0; i < kInputs; ++i)
    if (Types[i] >= kTypeCount) return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  const std::uint16_t mask = gainMaskOf(Types);
  const std::uint8_t arguments[2] = {static_cast<std::uint8_t>(mask & 0xFF), static_cast<std::uint8_t>(mask >> 8)};
  if (appendCommand(t, op::kSetAinTypes, arguments, sizeof arguments, FORMAT_EMPTY, kStatusMask, nullptr) != 0)
    return static_cast<int32_t>(t.status);
  return static_cast<int32_t>(deliverAtCompletion(t, Types, kInputs, selectedState(start).AinTypes, copyHandler));
}

Q77_API int32_t Q77_Sched7741_GetAinTypes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Types) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  if (Types == nullptr) return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  if (appendCommand(t, op::kGetAinTypes, nullptr, 0, kFormatWord, kStatusMask, t.scratch) != 0)
    return static_cast<int32_t>(t.status);
  registerHandler(t, t.scratch, Types, 2, deliverTypes, nullptr);
  return static_cast<int32_t>(t.status);
}

Q77_API int32_t Q77_Sched7741_GetAins(Q77_HTRANSACT hTransact, uint8_t IomPort, double* Values, int32_t Flag) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  if (Values == nullptr) return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  const auto opcode = static_cast<std::uint8_t>(op::kGetAins | (Flag != 0 ? 1 : 0));
  if (appendCommand(t, opcode, nullptr, 0, kFormatReadings, kStatusMask, t.scratch) != 0)
    return static_cast<int32_t>(t.status);
  registerHandler(t, t.scratch, Values, 2 * kInputs, convertReadings, nullptr);
  return static_cast<int32_t>(t.status);
}

Q77_API int32_t Q77_Sched7741_SetTempUnits(Q77_HTRANSACT hTransact, uint8_t IomPort, int32_t Units) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  return static_cast<int32_t>(
      deliverAtCompletion(*start.transaction, &Units, sizeof Units, &selectedState(start).TempUnits, copyHandler));
}

Q77_API int32_t Q77_Sched7741_SetColdJunctionMode(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan,
                                                  int32_t Exact) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  if ((Chan >= kInputs && Chan != kAllChannels) || Exact < 0 || Exact > 1)
    return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  const std::uint8_t setting[2] = {Chan, static_cast<std::uint8_t>(Exact)};
  return static_cast<int32_t>(deliverAtCompletion(t, setting, sizeof setting, nullptr, setCompensation));
}

Q77_API int32_t Q77_Sched7741_SetLineFreq(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Freq) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  if (Freq > 1) return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  return static_cast<int32_t>(appendCommand(t, op::kSetLineFreq, &Freq, 1, FORMAT_EMPTY, kStatusMask, nullptr));
}

Q77_API int32_t Q77_Sched7741_SetAout(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, double Volts) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  const Iom7741State& state = selectedState(start);
  if (outputChannelCheck(t, state, Chan) != 0) return static_cast<int32_t>(t.status);
  return static_cast<int32_t>(appendSetAout(t, state, Chan, Volts));
}

Q77_API int32_t Q77_Sched7741_GetAout(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, double* Volts) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  if (outputChannelCheck(t, selectedState(start), Chan) != 0) return static_cast<int32_t>(t.status);
  if (Volts == nullptr) return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  if (appendCommand(t, op::kGetAout, &Chan, 1, kFormatWord, kStatusMask, t.scratch) != 0)
    return static_cast<int32_t>(t.status);
  registerHandler(t, t.scratch, Volts, 2, deliverOutputVolts, &kOutputIndex[Chan]);
  return static_cast<int32_t>(t.status);
}

Q77_API int32_t Q77_Sched7741_ReadEeprom(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Address, uint8_t* Value) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  if (Value == nullptr) return static_cast<int32_t>(recordStatus(t, Q77_ERR_BAD_ARGUMENT));
  return static_cast<int32_t>(appendReadEeprom(t, Address, Value));
}

Q77_API int32_t Q77_Sched7741_GetCalData(Q77_HTRANSACT hTransact, uint8_t IomPort, int16_t* CalData) {
  const ActionStart start = startModuleAction(hTransact, IomPort, kModel);
  if (!start.ready()) return static_cast<int32_t>(start.status);
  Transaction& t = *start.transaction;
  const Iom7741State& state = modelState<Iom7741State>(t.session->slots[IomPort]);
  const UnpackFormat format = state.CalWordCount == kMaxCalWords ? kFormatFullCal : kFormatShortCal;
  if (appendCommand(t, op::kGetCalData, nullptr, 0, format, kStatusMask, t.scratch) != 0)
    return static_cast<int32_t>(t.status);
  registerHandler(t, t.scratch, CalData, static_cast<std::uint16_t>(2 * state.CalWordCount), takeCalibration, nullptr);
  return static_cast<int32_t>(t.status);
}

}  // extern "C"
