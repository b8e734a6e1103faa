#include "modules/digital_7723.h"

namespace {

using namespace q77::modules;
namespace d = q77::modules::digital7723;
constexpr std::int16_t kModel = Q77_MODEL_7723;

}  // namespace

extern "C" {

Q77_API uint32_t Q77_Sched7723_SetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return scheduleModuleCommand(hTransact, IomPort, kModel, d::kSetModes, Modes, nullptr);
}

Q77_API uint32_t Q77_Sched7723_GetModes(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return scheduleModuleCommand(hTransact, IomPort, kModel, d::kGetModes, nullptr, Modes);
}

Q77_API uint32_t Q77_Sched7723_SetModes32(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Modes) {
  return scheduleModuleCommand(hTransact, IomPort, kModel, d::kSetModes32, Modes, nullptr);
}

Q77_API uint32_t Q77_Sched7723_GetModes32(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Modes) {
  return scheduleModuleCommand(hTransact, IomPort, kModel, d::kGetModes32, nullptr, Modes);
}

Q77_API uint32_t Q77_Sched7723_SetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t OnTime,
                                           uint8_t OffTime) {
  return scheduleSetPwmRatio(hTransact, IomPort, kModel, d::kSetPwmRatio, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7723_GetPwmRatio(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t Chan, uint8_t* OnTime,
                                           uint8_t* OffTime) {
  return scheduleGetPwmRatio(hTransact, IomPort, kModel, d::kGetPwmRatio, Chan, OnTime, OffTime);
}

Q77_API uint32_t Q77_Sched7723_GetInputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Inputs) {
  return scheduleModuleCommand(hTransact, IomPort, kModel, d::kGetInputs, nullptr, Inputs);
}

Q77_API uint32_t Q77_Sched7723_GetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, uint8_t* Outputs) {
  return scheduleModuleCommand(hTransact, IomPort, kModel, d::kGetOutputs, nullptr, Outputs);
}

Q77_API uint32_t Q77_Sched7723_SetOutputs(Q77_HTRANSACT hTransact, uint8_t IomPort, const uint8_t* Outputs) {
  return scheduleModuleCommand(hTransact, IomPort, kModel, d::kSetOutputs, Outputs, nullptr);
}

}  // extern "C"
