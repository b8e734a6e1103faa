#include "panels/frm7785.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/click_label.h"
#include "forms/form_support.h"
#include "panels/panel_support.h"

using panel_support::UpdateGuard;

Frm7785::Frm7785(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("Frm7785"));
  buildControls();
}

void Frm7785::buildControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(8, 8, 8, 8);
  auto* frame = new QGroupBox(QStringLiteral("Relay Control"), this);
  frame->setObjectName(QStringLiteral("FraRelay"));
  auto* relays = new QVBoxLayout(frame);
  relays->setSpacing(2);
  for (int i = 0; i < kRelays; ++i) {
    auto* box = new QCheckBox(QStringLiteral("CH%1").arg(i), frame);
    box->setObjectName(form_support::indexed("ChkRlyCmd", i));
    connect(box, &QCheckBox::clicked, this, &Frm7785::ChkRlyCmd_Click);
    relays->addWidget(box);
    ChkRlyCmd[static_cast<std::size_t>(i)] = box;
  }
  top->addWidget(frame);

  LblResetStatus = new ClickLabel(this);
  LblResetStatus->setObjectName(QStringLiteral("LblResetStatus"));
  LblResetStatus->setFrameShape(QFrame::Box);
  LblResetStatus->setAlignment(Qt::AlignCenter);
  LblResetStatus->setMinimumHeight(LblResetStatus->fontMetrics().height() + 6);
  LblResetStatus->setToolTip(QStringLiteral("Click to clear the module's reset flag"));
  connect(LblResetStatus, &ClickLabel::clicked, this, &Frm7785::LblResetStatus_Click);
  top->addWidget(LblResetStatus);

  auto* buttons = new QVBoxLayout;
  BtnDemo = form_support::button(this, "BtnDemo", QStringLiteral("&Demo"));
  connect(BtnDemo, &QPushButton::clicked, this, &Frm7785::BtnDemo_Click);
  BtnReset_ = form_support::button(this, "BtnReset", QStringLiteral("&Reset"));
  connect(BtnReset_, &QPushButton::clicked, this, &Frm7785::BtnReset_Click);
  buttons->addWidget(BtnDemo);
  buttons->addWidget(BtnReset_);
  top->addLayout(buttons);
}

void Frm7785::Form_Load() { panel_support::fixWindow(*this); }

void Frm7785::writeRelays(std::uint8_t relays) {
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7785_SetOutputs(h, MyIomPort(), &relays); });
}

void Frm7785::SweepAll() {
  if (DemoRunning) writeRelays(demo_patterns::stepRelays(demoState_));
}

// The module came back with every relay off: the ticked ones are set again.
bool Frm7785::restoreSettings() {
  if (DemoRunning) return true;
  std::uint8_t relays = 0;
  for (int i = 0; i < kRelays; ++i)
    if (ChkRlyCmd[static_cast<std::size_t>(i)]->isChecked()) relays = static_cast<std::uint8_t>(relays | (1u << i));
  return MmLink::answered(
      link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7785_SetOutputs(h, MyIomPort(), &relays); }));
}

bool Frm7785::FormReset() {
  {
    UpdateGuard guard(UpdateDepth);
    for (QCheckBox* box : ChkRlyCmd) {
      box->setChecked(false);
      box->setEnabled(true);
    }
  }
  DemoRunning = false;
  BtnDemo->setEnabled(true);
  return true;
}

void Frm7785::ChkRlyCmd_Click() {
  if (UpdateDepth > 0 || DemoRunning) return;
  std::uint8_t relays = 0;
  for (int i = 0; i < kRelays; ++i)
    if (ChkRlyCmd[static_cast<std::size_t>(i)]->isChecked()) relays = static_cast<std::uint8_t>(relays | (1u << i));
  writeRelays(relays);
}

void Frm7785::LblResetStatus_Click() { link().ResetIomStatusFlags(MyIomPort(), MmLink::kResetFlag); }

void Frm7785::BtnDemo_Click() {
  DemoRunning = true;
  BtnDemo->setEnabled(false);
  for (QCheckBox* box : ChkRlyCmd) box->setEnabled(false);
}

void Frm7785::BtnReset_Click() {
  link().Reset(MyIomPort());
  FormReset();
}
