#include "frm7729.h"

namespace {
const DioModel k7729{
    .formName = "Frm7729",
    .channels = 16,
    .pwmChannels = 16,
    .modeBytes = 2,
    .rowsPerColumn = 8,
    .outputFrameCaption = "SSR Channels",
    .normalModeText = "Norm",
    .demoText = "&Demo",
    .demoDisablesOutputs = false,
    .afterModeChange = DioModel::AfterModeChange::EnabledStates,
    .demoStep = demo_patterns::step7729,
    .exports = DIO_EXPORTS(7729),
};
}  // namespace

Frm7729::Frm7729(QWidget* parent) : DioPanel(k7729, parent) {}
