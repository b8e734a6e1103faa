#include "shell/frm7705.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <exception>

#include "forms/click_label.h"
#include "forms/colours.h"
#include "forms/message_box.h"
#include "panels/iom_panel.h"
#include "panels/iom_panel_factory.h"
#include "panels/scan_values.h"
#include "shell/frm_com_port.h"
#include "shell/frm_main.h"
#include "shell/mm_panel_text.h"

namespace {
constexpr std::uint8_t kMmPort = Q77_MM_PORT;
constexpr std::uint8_t kResetFlag = MmLink::kResetFlag;
constexpr int kDefaultNetworkTimeout = 100;

std::size_t at(int index) { return static_cast<std::size_t>(index); }
}  // namespace

Frm7705::Frm7705(FrmMain& main, Driver& driver, int hbd) : main_(main), link_(driver, hbd, this) {
  setObjectName(QStringLiteral("Frm7705"));
  setCaption(QStringLiteral("7705 #0"));
  buildPicture();
  buildControls();
  Form_Load();
}

void Frm7705::Form_Load() {
  for (int c = 1; c <= kComPorts; ++c) comTerminal(c);
}

FrmComPort* Frm7705::comTerminal(int index) {
  QPointer<FrmComPort>& slot = ComPanels[at(index - 1)];
  if (slot.isNull()) {
    slot = new FrmComPort;
    // Fixed border, a close button but no minimise or maximise button.
    main_.addChildWindow(slot, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowCloseButtonHint);
    slot->attach(link_, static_cast<std::uint8_t>(index));
    slot->setCaption(QStringLiteral("COM%1[%2]").arg(index).arg(link_.hbd()));
  }
  return slot;
}

IomPanel* Frm7705::iomPanel(int port) const { return IomPanels[at(port)]; }
FrmComPort* Frm7705::comPanel(int index) const { return ComPanels[at(index - 1)]; }

void Frm7705::Form_Unload() {
  link_.endProbe();
  if (!discarded_) main_.DecMMCount();
}

void Frm7705::discard() {
  discarded_ = true;
  for (QPointer<FrmComPort>& com : ComPanels)
    if (!com.isNull()) com->closeByProgram();
  closeByProgram();
}

void Frm7705::ShowVersion() { LblVersion->setText(mm_text::FormatVersion(link_.GetVersion(kMmPort))); }

void Frm7705::showResetRunning(int port, bool running) {
  QPushButton* button = iomPanel(port) != nullptr ? iomPanel(port)->BtnReset() : nullptr;
  if (button != nullptr) {
    if (running) resetFace_ = colours::buttonColour(button);
    colours::paintButton(button, running ? colours::red : resetFace_, true);
  }
  if (!running) ShowPortState(port, false);
}

// ---- Scan --------------------------------------------------------------------

void Frm7705::ScanTick() {
  if (link_.beginTick()) {
    UpdateIomTypes();
    SweepAll();
  }
  showStaleness();
}

void Frm7705::StartScanTick(std::function<void()> ended) {
  if (sweepRunning()) return;
  auto tick = [this, ended = std::move(ended)] {
    ScanTick();
    ended();
  };
  if (sweep_ == nullptr) {
    sweep_ = std::make_unique<Fiber>(std::move(tick));
    sweep_->start();
  } else {
    sweep_->restart(std::move(tick));
  }
}

void Frm7705::showStaleness() {
  const QString silent = link_.silent() ? QStringLiteral("the MM at %1 does not answer").arg(address_) : QString();
  for (int p = 0; p < kPorts; ++p) {
    IomPanel* panel = iomPanel(p);
    if (panel == nullptr) continue;
    QString why = silent;
    if (why.isEmpty() && link_.resetPending(p))
      why = QStringLiteral("the module was reset and its settings are not yet back");
    if (why.isEmpty() && panel->scanValues() != nullptr && !panel->scanValues()->readThisTick())
      why = QStringLiteral("the module's last read failed");
    if (!why.isEmpty()) why += QStringLiteral("; the values shown are older");
    panel->showStale(why);
  }
}

void Frm7705::showNote(int port, const QString& text) {
  const QString where = port == kMmPort ? QStringLiteral("MM %1").arg(address_)
                                        : QStringLiteral("MM %1 port %2").arg(address_).arg(port);
  main_.showNote(where + QStringLiteral(": ") + text);
}

void Frm7705::restoreResetPanels() {
  for (int p = 0; p < kPorts && !link_.silent(); ++p) {
    if (!link_.resetPending(p)) continue;
    IomPanel* panel = iomPanel(p);
    if (panel == nullptr) {
      link_.resetHandled(static_cast<std::uint8_t>(p));
      continue;
    }
    if (!panel->restoreSettings()) continue;  // tried again next tick
    link_.resetHandled(static_cast<std::uint8_t>(p));
    link_.note(p, QStringLiteral("the module was reset; the settings shown were sent again"));
  }
}

void Frm7705::showAnswering(bool answering) { LblNoAnswer->setVisible(!answering); }

void Frm7705::UpdateIomTypes() {
  if (link_.UpdateIomTypes()) applyIomTypes(link_.iomTypes());
}

void Frm7705::applyIomTypes(const MmLink::ProductIds& types) {
  link_.setIomTypes(types);
  for (int p = 0; p < kPorts; ++p) {
    const bool occupied = types[at(p)] != 0;
    if (occupied && iomPanel(p) != nullptr && panelTypes_[at(p)] != types[at(p)]) {
      // Another model stands there now: the old panel's controls would drive
      // it with another model's commands, and its values belong to no module.
      const bool shown = iomPanel(p)->formVisible();
      closeIomPanel(p);
      link_.note(p, QStringLiteral("model %1 replaced model %2; its panel was opened afresh")
                        .arg(types[at(p)])
                        .arg(panelTypes_[at(p)]));
      try {
        createIomPanel(p);
        if (shown) ShowIomPanel(p, true);
      } catch (const std::exception&) {
      }
    } else if (occupied && iomPanel(p) == nullptr) {
      try {
        createIomPanel(p);
      } catch (const std::exception&) {
        // A panel that fails to come up leaves its port as it is; the map update goes on.
      }
    } else if (!occupied && iomPanel(p) != nullptr) {
      closeIomPanel(p);
    }
  }
}

void Frm7705::createIomPanel(int p) {
  const std::int16_t type = link_.iomTypes()[at(p)];
  IomTypeNames[at(p)] = iom_panels::typeName(type);
  IomPanel* panel = iom_panels::create(type);
  IomPanels[at(p)] = panel;
  panelTypes_[at(p)] = type;
  main_.addChildWindow(panel, Qt::WindowFlags{});
  panel->attach(link_, static_cast<std::uint8_t>(p));
  panel->setFormVisible(false);
  if (panel->caption().isEmpty())
    panel->setCaption(QStringLiteral("%1[%2:%3]").arg(IomTypeNames[at(p)]).arg(link_.hbd()).arg(p));
  SetIomTypeLabel(p, IomTypeNames[at(p)]);
  ShowIomPanel(p, false);
  main_.iomPanelCreated(*panel, address_);
}

void Frm7705::closeIomPanel(int p) {
  IomPanels[at(p)]->closeByProgram();
  IomPanels[at(p)] = nullptr;
  ShowIomPanel(p, false);
}

void Frm7705::SweepAll() {
  if (link_.silent()) return;
  if ((link_.GetIomStatus(kMmPort) & kResetFlag) != 0) {
    // The MM has been reset: its watchdog is gone, so send the default again.
    if (ScrNetworkTimeout->value() != kDefaultNetworkTimeout) {
      ScrNetworkTimeout->setValue(kDefaultNetworkTimeout);
    } else {
      ApplyNetworkTimeout();
    }
    link_.ResetIomStatusFlags(kMmPort, kResetFlag);
    link_.note(kMmPort, QStringLiteral("the MM was reset; its watchdog and every panel's settings were sent again"));
  }

  if (link_.silent()) return;
  restoreResetPanels();
  if (link_.silent()) return;

  const std::uint8_t interlocks = link_.GetInterlocks();
  if (link_.silent()) return;  // the interlocks keep their look
  for (int k = 0; k < kInterlocks; ++k) {
    const bool on = (interlocks >> k) & 1;
    colours::paint(LblInterlock[at(k)], on ? colours::green : colours::black, on ? colours::black : colours::white);
  }

  for (int p = 0; p < kPorts && !link_.silent(); ++p)
    if (IomPanel* panel = iomPanel(p)) panel->SweepAll();

  for (int c = 1; c <= kComPorts && !link_.silent(); ++c) comTerminal(c)->SweepAll();
}

// ---- Port labels -----------------------------------------------------------

void Frm7705::ShowPortState(int p, bool red) {
  ClickLabel* port = LblIomPort[at(p)];
  if (IomPanel* panel = iomPanel(p)) {
    colours::paint(port, red ? colours::red : colours::black, colours::white);
    const bool shown = panel->formVisible();
    colours::paint(LblIomType[at(p)], shown ? colours::white : colours::buttonFace(), colours::black);
    // White against the button face is hard to tell apart: a shown panel's
    // label is also bold and raised.
    QFont font = LblIomType[at(p)]->font();
    font.setBold(shown);
    LblIomType[at(p)]->setFont(font);
    LblIomType[at(p)]->setFrameShadow(shown ? QFrame::Raised : QFrame::Plain);
  } else {
    colours::paint(port, colours::black, colours::white);
  }
}

void Frm7705::RefreshPort(int p) {
  ShowPortState(p, link_.errFlags(p) != 0 || colours::background(LblIomPort[at(p)]) == colours::red);
}

void Frm7705::ShowIomPanel(int p, bool visible) {
  IomPanel* panel = iomPanel(p);
  LblIomType[at(p)]->setVisible(panel != nullptr);
  Cable[at(p)]->setVisible(panel != nullptr);
  if (panel != nullptr) panel->setFormVisible(visible);
  RefreshPort(p);
}

void Frm7705::ClearIomErrors(int p) {
  link_.ResetIomStatusFlags(static_cast<std::uint8_t>(p), link_.errFlags(p));
  ShowPortState(p, false);
}

void Frm7705::SetIomTypeLabel(int p, const QString& text) { LblIomType[at(p)]->setText(text); }

void Frm7705::ApplyNetworkTimeout() {
  const int v = ScrNetworkTimeout->value();
  link_.SetWatchdog(static_cast<std::uint8_t>(v));
  LblNetworkTimeout->setText(mm_text::networkTimeout(v));
}

// ---- Visibility ------------------------------------------------------------

void Frm7705::TogComVisible(int Index) {
  FrmComPort* com = comTerminal(Index);
  const bool v = !com->formVisible();
  com->setFormVisible(v);
  colours::paint(LblComPort[at(Index - 1)], v ? colours::white : colours::buttonFace(), colours::black);
}

void Frm7705::TogIomVisible(int Index) {
  IomPanel* panel = iomPanel(Index);
  ShowIomPanel(Index, panel != nullptr && !panel->formVisible());
}

// ---- Events ----------------------------------------------------------------

void Frm7705::BtnReset_Click() {
  const QColor face = colours::buttonColour(BtnReset);
  colours::paintButton(BtnReset, colours::red, true);
  for (int p = 0; p < kPorts; ++p)
    if (IomPanel* panel = iomPanel(p); panel != nullptr && panel->BtnReset() != nullptr)
      colours::paintButton(panel->BtnReset(), colours::red, true);

  link_.ResetNetwork();
  ApplyNetworkTimeout();

  for (int p = 0; p < kPorts; ++p) {
    ShowPortState(p, false);
    if (IomPanel* panel = iomPanel(p)) {
      panel->FormReset();
      if (panel->BtnReset() != nullptr) colours::paintButton(panel->BtnReset(), face, true);
    }
  }
  colours::paintButton(BtnReset, face, true);
}

void Frm7705::LblComPort_Click(int index) { TogComVisible(index); }

void Frm7705::LblIomPort_MouseUp(int index, Qt::MouseButton button) {
  if (button == Qt::RightButton) {
    ClearIomErrors(index);
  } else if (link_.errFlags(index) != 0) {
    MessageBox::show(this, QStringLiteral("IOM Error Flags:"),
                     mm_text::errFlagsMessage(LblIomType[at(index)]->text(), link_.errFlags(index)));
  }
}

void Frm7705::LblIomType_MouseDown(int index, Qt::MouseButton button) {
  if (button == Qt::RightButton)
    LblIomType[at(index)]->setText(QStringLiteral("v") + mm_text::FormatVersion(link_.GetVersion(static_cast<std::uint8_t>(index))));
}

void Frm7705::LblIomType_MouseUp(int index, Qt::MouseButton button) {
  if (button == Qt::LeftButton) {
    TogIomVisible(index);
  } else if (button == Qt::RightButton) {
    LblIomType[at(index)]->setText(IomTypeNames[at(index)]);
  }
}

void Frm7705::Pic7705_MouseUp(Qt::MouseButton button) {
  if (button == Qt::RightButton)
    MessageBox::show(this, QStringLiteral("Version Report"),
                     QStringLiteral("MM firmware version ") + mm_text::FormatVersion(link_.GetVersion(kMmPort)));
}

void Frm7705::ScrNetworkTimeout_Change() { ApplyNetworkTimeout(); }
