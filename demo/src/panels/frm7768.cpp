#include "panels/frm7768.h"

#include <QLabel>
#include <QVBoxLayout>

#include "panels/panel_support.h"

Frm7768::Frm7768(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("Frm7768"));
  auto* label = new QLabel(QStringLiteral("Model 7768 Motor Controller"), this);
  label->setObjectName(QStringLiteral("Label1"));
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addWidget(label);
}

void Frm7768::Form_Load() { panel_support::fixWindow(*this); }
