/*
 * Builds a fixed-size panel with a warning as its caption, which keeps the caller from composing
 * one.
 */
#include "panels/frm_unknown_iom.h"

#include "panels/panel_support.h"

FrmUnknownIom::FrmUnknownIom(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("FrmUnknownIom"));
  setCaption(QStringLiteral("Warning!"));
  panel_support::notice(*this, QStringLiteral("Unknown IOM Type"));
}

void FrmUnknownIom::Form_Load() { panel_support::fixWindow(*this); }
