// The analog family's host routines, those taking a board handle: the
// EEPROM write and the ADC correction of a raw reading.
#include "core/driver.h"
#include "modules/analog.h"
#include "sched/builder.h"
#include "sched/one_shot.h"

using namespace q77;
using namespace q77::modules::analog;

extern "C" {

Q77_API int32_t Q77_7741_WriteEeprom(uint32_t hbd, uint8_t IomPort, int32_t Timeout, uint8_t Address, uint8_t Value,
                                     int32_t Retries) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr) return Q77_ERR_BAD_HBD;
  if (IomPort >= kPortCount) return Q77_ERR_BAD_PORT;
  return static_cast<int32_t>(runOneShot(*session, Retries, Timeout, [&](Transaction& t) {
    // The module answers the write with the frame's header and status byte: an
    // empty response, which a retried (sequence-numbered) write must match too.
    if (selectModulePort(t, IomPort, kModel) != 0) return;
    const std::uint8_t arguments[2] = {Address, Value};
    appendCommand(t, op::kWriteEeprom, arguments, sizeof arguments, FORMAT_EMPTY, kStatusMask, nullptr);
  }));
}

Q77_API double Q77_7741_AdcCorrect(uint32_t hbd, uint8_t IomPort, int16_t AdcValue, int32_t Range) {
  MmSession* session = sessionOf(hbd);
  if (session == nullptr || IomPort >= kPortCount) return 0.0;
  const IomSlot& slot = session->slots[IomPort];
  if (slot.descriptor->productId != kModel) return 0.0;
  const Iom7741State& state = modelState<Iom7741State>(slot);
  if (Range == 0) return (AdcValue - state.CalZero10V) * state.Scale10V;
  return (AdcValue - state.CalZero100mV) * state.Scale100mV;
}

}  // extern "C"
