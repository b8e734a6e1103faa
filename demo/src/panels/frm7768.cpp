/*
 * Builds a panel that shows one bold line of text and fixes its window to fit.
 */
#include "panels/frm7768.h"

#include "panels/panel_support.h"

Frm7768::Frm7768(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("Frm7768"));
  panel_support::notice(*this, QStringLiteral("Model 7768 Motor Controller"));
}

void Frm7768::Form_Load() { panel_support::fixWindow(*this); }
