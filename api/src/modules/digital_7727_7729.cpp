#include "modules/digital_7727_7729.h"

using q77::modules::Digital7727;
using q77::modules::Digital7729;

extern "C" {

Q77_API uint32_t Q77_Sched7727_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return Digital7727::getInputs(hTransact, IomPort, Inputs);
}

Q77_API uint32_t Q77_Sched7727_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return Digital7727::getOutputs(hTransact, IomPort, Outputs);
}

Q77_API uint32_t Q77_Sched7727_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return Digital7727::setOutputs(hTransact, IomPort, Outputs);
}

Q77_API uint32_t Q77_Sched7727_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return Digital7727::setModes(hTransact, IomPort, Modes);
}

Q77_API uint32_t Q77_Sched7727_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return Digital7727::getModes(hTransact, IomPort, Modes);
}

Q77_API uint32_t Q77_Sched7727_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime, uint8_t OffTime) {
  return Digital7727::setPwmRatio(hTransact, IomPort, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7727_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime, uint8_t* OffTime) {
  return Digital7727::getPwmRatio(hTransact, IomPort, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7729_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return Digital7729::getInputs(hTransact, IomPort, Inputs);
}

Q77_API uint32_t Q77_Sched7729_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return Digital7729::getOutputs(hTransact, IomPort, Outputs);
}

Q77_API uint32_t Q77_Sched7729_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return Digital7729::setOutputs(hTransact, IomPort, Outputs);
}

Q77_API uint32_t Q77_Sched7729_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return Digital7729::setModes(hTransact, IomPort, Modes);
}

Q77_API uint32_t Q77_Sched7729_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return Digital7729::getModes(hTransact, IomPort, Modes);
}

Q77_API uint32_t Q77_Sched7729_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime, uint8_t OffTime) {
  return Digital7729::setPwmRatio(hTransact, IomPort, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7729_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime, uint8_t* OffTime) {
  return Digital7729::getPwmRatio(hTransact, IomPort, Chan, OnTime, OffTime);
}

}  // extern "C"
