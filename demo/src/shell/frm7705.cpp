#include "frm7705.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <exception>

#include "click_label.h"
#include "colours.h"
#include "driver.h"
#include "frm_com_port.h"
#include "frm_main.h"
#include "iom_panel.h"
#include "iom_panel_factory.h"
#include "message_box.h"
#include "mm_panel_text.h"

namespace {
constexpr int kTimeoutMs = 1000;
constexpr int kRetries = 1;
constexpr int kRegisterAttempts = 5;
constexpr std::uint8_t kMmPort = Q77_MM_PORT;
constexpr std::uint8_t kResetFlag = 0x80;
constexpr int kDefaultNetworkTimeout = 100;

// Registration counts as done when only model-specific IOM flags (0xC00 + port) came back.
bool registered(std::uint32_t rc) { return rc < 0x100 || (rc >= Q77_ERR_IOM_STATUS && rc <= 0xCFF); }

std::size_t at(int index) { return static_cast<std::size_t>(index); }
}  // namespace

Frm7705::Frm7705(FrmMain& main, Driver& driver, int hbd) : MyHbd(hbd), main_(main), driver_(driver) {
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
    slot->MM = this;
    slot->MyComPort = static_cast<std::uint8_t>(index);
    slot->setCaption(QStringLiteral("COM%1[%2]").arg(index).arg(MyHbd));
  }
  return slot;
}

IomPanel* Frm7705::iomPanel(int port) const { return IomPanels[at(port)]; }
FrmComPort* Frm7705::comPanel(int index) const { return ComPanels[at(index - 1)]; }

void Frm7705::Form_Unload() {
  if (!discarded_) main_.DecMMCount();
}

void Frm7705::discard() {
  discarded_ = true;
  for (QPointer<FrmComPort>& com : ComPanels)
    if (!com.isNull()) com->closeByProgram();
  closeByProgram();
}

// ---- Transactions ----------------------------------------------------------

Q77_HTRANSACT Frm7705::SchedOpen() { return driver_.api().SchedOpen(static_cast<std::uint32_t>(MyHbd), kRetries); }

std::uint32_t Frm7705::SchedExecute(Q77_HTRANSACT hTransact) {
  const std::uint32_t rc = driver_.api().SchedExecute(hTransact, kTimeoutMs, IomStatus.data());
  if (rc != 0) {
    for (int p = 0; p < kPorts; ++p) {
      IomErrFlags[at(p)] |= IomStatus[at(p)];
      RefreshPort(p);
    }
  }
  return rc;
}

std::int16_t Frm7705::GetVersion(std::uint8_t IomPort) {
  const DriverApi& api = driver_.api();
  std::uint16_t version = 0;
  Q77_HTRANSACT h = SchedOpen();
  api.Sched7700_GetFirmwareVersion(h, IomPort, &version);
  if (SchedExecute(h) != 0) return 0;
  return static_cast<std::int16_t>(version);
}

void Frm7705::ShowVersion() { LblVersion->setText(mm_text::FormatVersion(GetVersion(kMmPort))); }

std::uint8_t Frm7705::GetInterlocks() {
  const DriverApi& api = driver_.api();
  std::uint8_t value = 0;
  Q77_HTRANSACT h = SchedOpen();
  api.Sched7705_GetInterlocks(h, &value);
  SchedExecute(h);
  return value;
}

std::int16_t Frm7705::GetLinkStates() {
  const DriverApi& api = driver_.api();
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::uint16_t links = 0;
    Q77_HTRANSACT h = SchedOpen();
    api.Sched7705_GetLinkStatus(h, &links);
    if (SchedExecute(h) == 0) return static_cast<std::int16_t>(links);
  }
  return 0;
}

void Frm7705::SetWatchdog(std::uint8_t Interval) {
  const DriverApi& api = driver_.api();
  Q77_HTRANSACT h = SchedOpen();
  api.Sched7705_SetWatchdog(h, Interval);
  SchedExecute(h);
}

std::uint8_t Frm7705::GetIomStatus(std::uint8_t IomPort) {
  const DriverApi& api = driver_.api();
  Q77_HTRANSACT h = SchedOpen();
  api.Sched7700_Nop(h, IomPort);
  const std::uint32_t rc = api.SchedExecute(h, kTimeoutMs, IomStatus.data());
  if (IomPort == kMmPort) {
    // The driver reports the MM's own status only through its reset flag (0x9FF).
    MmStatus = rc == Q77_ERR_MM_RESET ? kResetFlag : 0;
    return MmStatus;
  }
  return IomPort < kPorts ? IomStatus[IomPort] : 0;
}

void Frm7705::ResetIomStatusFlags(std::uint8_t IomPort, std::uint8_t RstFlags) {
  const DriverApi& api = driver_.api();
  Q77_HTRANSACT h = SchedOpen();
  api.Sched7700_ClearStatus(h, IomPort, RstFlags);
  api.SchedExecute(h, kTimeoutMs, IomStatus.data());
  if (IomPort < kPorts) IomErrFlags[IomPort] = IomStatus[IomPort];
}

void Frm7705::Reset(std::uint8_t IomPort) {
  QPushButton* button = IomPort < kPorts && iomPanel(IomPort) != nullptr ? iomPanel(IomPort)->BtnReset() : nullptr;
  const QColor face = button != nullptr ? colours::buttonColour(button) : QColor();
  if (button != nullptr) colours::paintButton(button, colours::red, true);
  driver_.api().ResetIom(static_cast<std::uint32_t>(MyHbd), IomPort, kTimeoutMs, kRetries);
  if (button != nullptr) colours::paintButton(button, face, true);
  ClearIomErrors(IomPort);
}

// ---- Scan --------------------------------------------------------------------

void Frm7705::UpdateIomTypes() {
  const DriverApi& api = driver_.api();
  std::array<std::int16_t, kPorts> types = IomTypes;
  bool done = false;
  for (int attempt = 0; attempt < kRegisterAttempts && !done; ++attempt) {
    std::int16_t iomCount = 0;
    done = registered(api.RegisterAllIoms(static_cast<std::uint32_t>(MyHbd), kTimeoutMs, &iomCount, types.data(),
                                          IomStatus.data(), kRetries));
  }
  if (done) applyIomTypes(types);
}

void Frm7705::applyIomTypes(const std::array<std::int16_t, kPorts>& types) {
  IomTypes = types;
  for (int p = 0; p < kPorts; ++p) {
    const bool occupied = IomTypes[at(p)] != 0;
    if (occupied && iomPanel(p) == nullptr) {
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
  const std::int16_t type = IomTypes[at(p)];
  IomTypeNames[at(p)] = iom_panels::typeName(type);
  IomPanel* panel = iom_panels::create(type);
  IomPanels[at(p)] = panel;
  main_.addChildWindow(panel, Qt::WindowFlags{});
  panel->attach(this, static_cast<std::uint8_t>(p));
  panel->setFormVisible(false);
  if (panel->caption().isEmpty())
    panel->setCaption(QStringLiteral("%1[%2:%3]").arg(IomTypeNames[at(p)]).arg(MyHbd).arg(p));
  SetIomTypeLabel(p, IomTypeNames[at(p)]);
  ShowIomPanel(p, false);
}

void Frm7705::closeIomPanel(int p) {
  IomPanels[at(p)]->closeByProgram();
  IomPanels[at(p)] = nullptr;
  ShowIomPanel(p, false);
}

void Frm7705::SweepAll() {
  if ((GetIomStatus(kMmPort) & kResetFlag) != 0) {
    // The MM has been reset: its watchdog is gone, so send the default again.
    if (ScrNetworkTimeout->value() != kDefaultNetworkTimeout) {
      ScrNetworkTimeout->setValue(kDefaultNetworkTimeout);
    } else {
      ApplyNetworkTimeout();
    }
    ResetIomStatusFlags(kMmPort, kResetFlag);
  }

  const std::uint8_t interlocks = GetInterlocks();
  for (int k = 0; k < kInterlocks; ++k) {
    const bool on = (interlocks >> k) & 1;
    colours::paint(LblInterlock[at(k)], on ? colours::green : colours::black, on ? colours::black : colours::white);
  }

  for (int p = 0; p < kPorts; ++p)
    if (IomPanel* panel = iomPanel(p)) panel->SweepAll();

  for (int c = 1; c <= kComPorts; ++c) comTerminal(c)->SweepAll();
}

// ---- Port labels -----------------------------------------------------------

void Frm7705::ShowPortState(int p, bool red) {
  ClickLabel* port = LblIomPort[at(p)];
  if (IomPanel* panel = iomPanel(p)) {
    colours::paint(port, red ? colours::red : colours::black, colours::white);
    colours::paint(LblIomType[at(p)], panel->formVisible() ? colours::white : colours::buttonFace(), colours::black);
  } else {
    colours::paint(port, colours::black, colours::white);
  }
}

void Frm7705::RefreshPort(int p) {
  ShowPortState(p, IomErrFlags[at(p)] != 0 || colours::background(LblIomPort[at(p)]) == colours::red);
}

void Frm7705::ShowIomPanel(int p, bool visible) {
  IomPanel* panel = iomPanel(p);
  LblIomType[at(p)]->setVisible(panel != nullptr);
  Cable[at(p)]->setVisible(panel != nullptr);
  if (panel != nullptr) panel->setFormVisible(visible);
  RefreshPort(p);
}

void Frm7705::ClearIomErrors(int p) {
  ResetIomStatusFlags(static_cast<std::uint8_t>(p), IomErrFlags[at(p)]);
  ShowPortState(p, false);
}

void Frm7705::SetIomTypeLabel(int p, const QString& text) { LblIomType[at(p)]->setText(text); }

void Frm7705::ApplyNetworkTimeout() {
  const int v = ScrNetworkTimeout->value();
  SetWatchdog(static_cast<std::uint8_t>(v));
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

  driver_.api().ResetNetwork(static_cast<std::uint32_t>(MyHbd));
  ApplyNetworkTimeout();

  for (int p = 0; p < kPorts; ++p) {
    ShowPortState(p, false);
    if (IomPanel* panel = iomPanel(p)) {
      IomErrFlags[at(p)] = 0;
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
  } else if (IomErrFlags[at(index)] != 0) {
    MessageBox::show(this, QStringLiteral("IOM Error Flags:"),
                     mm_text::errFlagsMessage(LblIomType[at(index)]->text(), IomErrFlags[at(index)]));
  }
}

void Frm7705::LblIomType_MouseDown(int index, Qt::MouseButton button) {
  if (button == Qt::RightButton)
    LblIomType[at(index)]->setText(QStringLiteral("v") + mm_text::FormatVersion(GetVersion(static_cast<std::uint8_t>(index))));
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
                     QStringLiteral("MM firmware version ") + mm_text::FormatVersion(GetVersion(kMmPort)));
}

void Frm7705::ScrNetworkTimeout_Change() { ApplyNetworkTimeout(); }
