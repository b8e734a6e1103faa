#include "frm7727.h"

namespace {
const DioModel k7727{
    .formName = "Frm7727",
    .channels = 8,
    .pwmChannels = 8,
    .modeBytes = 1,
    .rowsPerColumn = 8,
    .outputFrameCaption = "SSR Channels",
    .normalModeText = "Norm",
    .demoText = "&Demo",
    .demoDisablesOutputs = false,
    .afterModeChange = DioModel::AfterModeChange::ShowOutputs,
    .demoStep = demo_patterns::step7727,
    .exports = DIO_EXPORTS(7727),
};
}  // namespace

Frm7727::Frm7727(QWidget* parent) : DioPanel(k7727, parent) {}
