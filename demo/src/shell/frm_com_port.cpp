#include "shell/frm_com_port.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTextCursor>

#include "forms/click_label.h"
#include "forms/colours.h"
#include "shell/frm_com_port_codes.h"
#include "shell/frm_com_port_controls.h"

namespace {
constexpr int kTimeoutMs = MmLink::kTimeoutMs;
constexpr int kRetries = MmLink::kRetries;
constexpr std::uint8_t kBreakChar = 13;  // carriage return
constexpr std::uint16_t kReceiveBuffer = 1500;
constexpr char kBurst[] = "abcdefghijklmnopqrstuvwxyz";

int value(const QComboBox* box) { return box->currentData().toInt(); }
}  // namespace

FrmComPort::FrmComPort(QWidget* parent) : ChildForm(parent) {
  setObjectName(QStringLiteral("FrmComPort"));
  setCaption(QStringLiteral("COM"));
  buildControls();
  Form_Load();
}

void FrmComPort::Form_Load() {
  const std::pair<QComboBox*, const com_codes::ValueList*> lists[] = {
      {ComboPhy, &com_codes::kPhyList},       {ComboBaudRate, &com_codes::kBaudRateList},
      {ComboParity, &com_codes::kParityList}, {ComboData, &com_codes::kDataList},
      {ComboStop, &com_codes::kStopList}};
  for (const auto& [box, list] : lists) {
    box->clear();
    for (const com_codes::ListEntry& entry : list->entries) box->addItem(QString::fromLatin1(entry.text), entry.value);
    box->setCurrentIndex(list->initial);
  }
}

void FrmComPort::attach(MmLink& link, std::uint8_t comPort) {
  link_ = &link;
  comPort_ = comPort;
}

bool FrmComPort::userClose() {
  if (link_ != nullptr) link_->hideComTerminal(comPort_);
  return false;
}

void FrmComPort::showEvent(QShowEvent* event) {
  ChildForm::showEvent(event);
  QMdiSubWindow* f = frame();
  if (f == nullptr || f->minimumSize() == f->maximumSize()) return;
  f->adjustSize();
  f->setFixedSize(f->size());
}

const DriverApi& FrmComPort::api() const { return link_->api(); }
std::uint32_t FrmComPort::hbd() const { return static_cast<std::uint32_t>(link_->hbd()); }

// ---- Polling -------------------------------------------------------------------

QString FrmComPort::ComReceive(std::int32_t& status) {
  std::array<std::uint8_t, kReceiveBuffer> buffer{};
  std::uint16_t length = kReceiveBuffer;
  const DriverApi& a = api();
  const std::uint32_t session = hbd();
  const std::uint8_t port = comPort_;
  // The gateway's own transaction, waited for with the window answering.
  status = static_cast<std::int32_t>(link_->background([&] {
    return static_cast<std::uint32_t>(a.ComReceive(session, port, buffer.data(), &length, kTimeoutMs, kRetries));
  }));
  link_->noteAnswer(static_cast<std::uint32_t>(status));
  if (com_codes::rejected(status)) return {};
  return QString::fromLatin1(reinterpret_cast<const char*>(buffer.data()), length);
}

void FrmComPort::SweepAll() {
  std::int32_t status = 0;
  const QString text = ComReceive(status);
  if (ChkOpen->isChecked()) {
    if ((com_codes::portBits(status) & com_codes::kOpenBit) == 0) {
      ChkOpen->setChecked(false);  // the port was closed under us: run the close path
    } else if (!text.isEmpty()) {
      appendText(com_codes::displayText(text));
    }
  }
  ShowStatus(status);
}

void FrmComPort::ShowStatus(std::int32_t s) {
  const std::uint8_t bits = com_codes::portBits(s);
  const bool open = (bits & com_codes::kOpenBit) != 0;
  colours::paint(LblStatus[0], open ? colours::green : colours::yellow, colours::black);
  for (int bit = 1; bit <= 4; ++bit)
    colours::paint(LblStatus[static_cast<std::size_t>(bit)], (bits >> bit) & 1 ? colours::red : colours::white,
                   colours::black);
  colours::paint(LblStatus[7], com_codes::rejected(s) ? colours::red : colours::white, colours::black);

  FrmConfig->setEnabled(!open);
  TxtBox->setEnabled(open);
  BtnBreak->setEnabled(open);
  BtnBurst->setEnabled(open);
}

void FrmComPort::appendText(const QString& text) {
  QTextCursor cursor = TxtBox->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  TxtBox->setTextCursor(cursor);
  TxtBox->ensureCursorVisible();
}

// ---- Events --------------------------------------------------------------------

void FrmComPort::act(Action action) {
  actions_.push_back(std::move(action));
  // An action made while an earlier one waits for its answer only queues:
  // the loop below, further down the stack, sends it next.
  if (acting_) return;
  acting_ = true;
  while (!actions_.empty()) {
    Action next = std::move(actions_.front());
    actions_.pop_front();
    const DriverApi& a = api();
    const std::uint32_t session = hbd();
    const std::uint8_t port = comPort_;
    const std::uint32_t rc = link_->noteAnswer(link_->background([&] { return next.call(a, session, port); }));
    if (next.done) next.done(rc);
  }
  acting_ = false;
}

void FrmComPort::ChkOpen_Click() {
  if (ChkOpen->isChecked()) {
    const std::uint8_t mode = com_codes::modeByte(value(ComboPhy), value(ComboParity), value(ComboStop),
                                                  value(ComboData), ChkFlow->isChecked());
    const std::uint8_t led = com_codes::ledByte(ChkErr->isChecked(), ChkRcv->isChecked(), ChkXmt->isChecked());
    const auto baud = static_cast<std::uint16_t>(value(ComboBaudRate));
    act({[](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
           return static_cast<std::uint32_t>(d.ComSetBreakChar(b, p, kBreakChar, kTimeoutMs, kRetries));
         },
         {}});
    act({[baud, mode, led](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
           return static_cast<std::uint32_t>(d.ComSetMode(b, p, baud, mode, led, kTimeoutMs, kRetries));
         },
         [this](std::uint32_t rc) { ShowStatus(static_cast<std::int32_t>(rc)); }});
    act({[](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
           return static_cast<std::uint32_t>(d.ComOpen(b, p, kTimeoutMs, kRetries));
         },
         [this](std::uint32_t rc) { ShowStatus(static_cast<std::int32_t>(rc)); }});
  } else {
    act({[](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
           return static_cast<std::uint32_t>(d.ComClose(b, p, kTimeoutMs, kRetries));
         },
         [this](std::uint32_t rc) {
           ShowStatus(static_cast<std::int32_t>(rc));
           TxtBox->clear();
         }});
  }
}

bool FrmComPort::TxtBox_KeyPress(const QString& typed) {
  // Characters outside Latin-1 go out as '?'.
  for (const QChar c : typed) send(QString(c).toLatin1());
  return ChkEcho->isChecked();
}

void FrmComPort::BtnBurst_Click() {
  send(QByteArray(kBurst));
  if (ChkEcho->isChecked()) appendText(QString::fromLatin1(kBurst));
}

void FrmComPort::send(const QByteArray& bytes) {
  act({[bytes](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
         return static_cast<std::uint32_t>(d.ComSend(b, p, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                      static_cast<std::uint16_t>(bytes.size()), kTimeoutMs, kRetries));
       },
       {}});
}

void FrmComPort::startBreak() {
  act({[](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
         return static_cast<std::uint32_t>(d.ComStartBreak(b, p, kTimeoutMs, kRetries));
       },
       {}});
}

void FrmComPort::endBreak() {
  act({[](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
         return static_cast<std::uint32_t>(d.ComEndBreak(b, p, kTimeoutMs, kRetries));
       },
       {}});
}

void FrmComPort::BtnBreak_MouseDown() { startBreak(); }
void FrmComPort::BtnBreak_MouseUp() { endBreak(); }
void FrmComPort::BtnBreak_KeyDown() { startBreak(); }
void FrmComPort::BtnBreak_KeyUp() { endBreak(); }

void FrmComPort::LblStatus_Click() {
  // The labels change at the next sweep.
  act({[](const DriverApi& d, std::uint32_t b, std::uint8_t p) {
         return static_cast<std::uint32_t>(d.ComClearFlags(b, p, kTimeoutMs, kRetries));
       },
       {}});
}
