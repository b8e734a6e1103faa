/*
 * Supplies the 7729's data to DioPanel; its static lifetime outlasts the panel's reference.
 */
#include "panels/frm7729.h"

namespace {
const DioModel k7729 = ssrModel("Frm7729", 16, DioModel::AfterModeChange::EnabledStates, demo_patterns::step7729,
                                DIO_EXPORTS(7729));
}  // namespace

Frm7729::Frm7729(QWidget* parent) : DioPanel(k7729, parent) {}
