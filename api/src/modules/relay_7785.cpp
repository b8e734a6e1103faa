#include "modules/relay_7785.h"

using q77::modules::Relay7785;

extern "C" {

Q77_API uint32_t Q77_Sched7785_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return Relay7785::getInputs(hTransact, IomPort, Inputs);
}

Q77_API uint32_t Q77_Sched7785_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return Relay7785::getOutputs(hTransact, IomPort, Outputs);
}

Q77_API uint32_t Q77_Sched7785_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return Relay7785::setOutputs(hTransact, IomPort, Outputs);
}

}  // extern "C"
