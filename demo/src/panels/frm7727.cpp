#include "frm7727.h"

namespace {
const DioModel k7727{
    .formName = "Frm7727",
    .channels = 8,
    .imageBytes = 1,
    .pwmChannels = 8,
    .modeBytes = 1,
    .rowsPerColumn = 8,
    .outputFrameCaption = "SSR Channels",
    .normalModeText = "Norm",
    .demoText = "&Demo",
    .demoDisablesOutputs = false,
    .afterModeChange = DioModel::AfterModeChange::ShowOutputs,
    .demoStep = demo_patterns::step7727,
    .getInputs = &DriverApi::Sched7727_GetInputs,
    .getOutputs = &DriverApi::Sched7727_GetOutputs,
    .setOutputs = &DriverApi::Sched7727_SetOutputs,
    .getModes = &DriverApi::Sched7727_GetModes,
    .setModes = &DriverApi::Sched7727_SetModes,
    .getPwmRatio = &DriverApi::Sched7727_GetPwmRatio,
    .setPwmRatio = &DriverApi::Sched7727_SetPwmRatio,
};
}  // namespace

Frm7727::Frm7727(QWidget* parent) : DioPanel(k7727, parent) {}
