/*
 * Supplies DioPanel with the 7727's data, kept static because the panel holds a reference.
 */
#include "panels/frm7727.h"

namespace {
const DioModel k7727 = ssrModel("Frm7727", 8, DioModel::AfterModeChange::ShowOutputs, demo_patterns::step7727,
                                DIO_EXPORTS(7727));
}  // namespace

Frm7727::Frm7727(QWidget* parent) : DioPanel(k7727, parent) {}
