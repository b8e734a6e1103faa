#include "panels/frm7762.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

#include "panels/number_box.h"
#include "panels/panel_support.h"

using counter_mode::Application;
using panel_support::UpdateGuard;

namespace {
constexpr std::uint16_t kSendModeBit = 0x8000;
constexpr std::uint8_t kPreloadTrigger = 1;  // control register bits
constexpr std::uint8_t kLatchTrigger = 2;
const QString kFirstGateTime = QStringLiteral("2");

std::uint8_t chanByte(int chan) { return static_cast<std::uint8_t>(chan); }
std::size_t at(int index) { return static_cast<std::size_t>(index); }

QString preloadHint() {
  return QStringLiteral("A preload is a whole number from %1 to %2; this one is not sent")
      .arg(std::numeric_limits<std::int32_t>::min())
      .arg(std::numeric_limits<std::int32_t>::max());
}

QString gateTimeHint() {
  return QStringLiteral("The module takes a gate time of %1 to %2 ms; this one is not sent")
      .arg(Frm7762::kGateTimeMin)
      .arg(Frm7762::kGateTimeSendable);
}
}  // namespace

Frm7762::Frm7762(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("Frm7762"));
  buildControls();
  TxtGateTime->installEventFilter(this);
}

// ---- Driver actions ------------------------------------------------------------

std::uint16_t Frm7762::readMode(int chan) {
  std::uint16_t word = 0;
  link().run(
      [&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7762_GetMode(h, MyIomPort(), chanByte(chan), &word); });
  return word;
}

void Frm7762::SendMode(int chan, std::uint16_t word) {
  const auto sent = static_cast<std::uint16_t>(word | kSendModeBit);
  link().run(
      [&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7762_SetMode(h, MyIomPort(), chanByte(chan), sent); });
}

void Frm7762::writeControlReg(int chan, std::uint8_t reg) {
  link().run(
      [&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7762_SetControlReg(h, MyIomPort(), chanByte(chan), reg); });
}

std::uint32_t Frm7762::writePreload(int chan, int reg, std::int32_t value) {
  return link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    api.Sched7762_SetPreload(h, MyIomPort(), chanByte(chan), static_cast<std::uint8_t>(reg),
                             static_cast<std::uint32_t>(value));
  });
}

std::uint32_t Frm7762::AddAct7762_SetPreload(std::uint8_t Chan, std::uint8_t reg, std::int32_t DataVal) {
  return writePreload(Chan, reg, DataVal);
}

std::uint32_t Frm7762::AddAct7762_GetStatus(std::uint8_t Chan, std::uint16_t& Status) {
  return link().run(
      [&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7762_GetStatus(h, MyIomPort(), Chan, &Status); });
}

// ---- Panel operations ------------------------------------------------------------

void Frm7762::Form_Load() {
  {
    UpdateGuard guard(UpdateDepth);
    for (int c = 0; c < kChannels; ++c) {
      ShowMode(c, readMode(c));
      selectApplication(c, counter_mode::Encoder);  // applies it to the fields shown and sends it
    }
    resetCommonControl();
  }
  panel_support::fixWindow(*this);
  offerContextMenu();
}

counter_mode::Values Frm7762::shownValues(int chan) const {
  counter_mode::Values values{};
  const Channel& ch = ch_[at(chan)];
  for (int f = 0; f < counter_mode::kFields; ++f) values[at(f)] = ch.fields[at(f)]->currentIndex();
  return values;
}

void Frm7762::ShowMode(int chan, std::uint16_t word) {
  UpdateGuard guard(UpdateDepth);
  const counter_mode::Values values = counter_mode::unpack(word);
  Channel& ch = ch_[at(chan)];
  for (int f = 0; f < counter_mode::kFields; ++f) ch.fields[at(f)]->setCurrentIndex(values[at(f)]);
}

void Frm7762::ShowApplication(int chan, Application application) {
  Channel& ch = ch_[at(chan)];
  for (int f = 0; f < counter_mode::kFields; ++f)
    ch.fields[at(f)]->setVisible(counter_mode::shown(static_cast<counter_mode::Field>(f), application));
}

void Frm7762::selectApplication(int chan, Application application) {
  ch_[at(chan)].ComboEnumMode->setCurrentIndex(application);
}

void Frm7762::resetCommonControl() {
  UpdateGuard guard(UpdateDepth);
  ComboTimestampRes->setCurrentIndex(0);  // "1 usec", not sent
  TxtGateTime->setText(kFirstGateTime);
}

void Frm7762::prepareForPicture() { ch_[0].ChkAutoLatch->setChecked(true); }

void Frm7762::SweepAll() {
  std::array<std::uint32_t, kChannels> counts{};
  std::array<std::uint16_t, kChannels> timestamps{};
  const std::uint32_t rc = link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    for (int c = 0; c < kChannels; ++c) {
      const auto i = at(c);
      if (ch_[i].ChkAutoLatch->isChecked()) api.Sched7762_SetControlReg(h, MyIomPort(), chanByte(c), kLatchTrigger);
      api.Sched7762_GetCounts(h, MyIomPort(), chanByte(c), &counts[i], &timestamps[i]);
    }
  });
  // A failed read shows zeros.
  for (std::size_t i = 0; i < kChannels; ++i) {
    ch_[i].LblLatchedCounts->setText(QString::number(static_cast<std::int32_t>(counts[i])));
    ch_[i].LblTimestamp->setText(QString::number(timestamps[i]));
  }
  if (MmLink::answered(rc)) offerScan(counts, timestamps);
}

// The module came back in mode 0 with its power-on common control: the
// modes and the gate time and resolution the lists show are sent again.
bool Frm7762::restoreSettings() {
  bool sent = true;
  for (int c = 0; c < kChannels; ++c) {
    const auto word = static_cast<std::uint16_t>(counter_mode::pack(shownValues(c)) | kSendModeBit);
    sent = MmLink::answered(link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
             api.Sched7762_SetMode(h, MyIomPort(), chanByte(c), word);
           })) &&
           sent;
  }
  const auto gateTime = number_box::read(TxtGateTime->text(), kGateTimeMin, kGateTimeSendable);
  if (gateTime) {
    const auto resolution = static_cast<std::uint8_t>(ComboTimestampRes->currentIndex());
    sent = MmLink::answered(link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
             api.Sched7762_SetCommonControl(h, MyIomPort(), static_cast<std::uint16_t>(*gateTime), resolution);
           })) &&
           sent;
  }
  return sent;
}

bool Frm7762::FormReset() {
  UpdateGuard guard(UpdateDepth);
  for (int c = 0; c < kChannels; ++c) {
    ch_[at(c)].ChkAutoLatch->setChecked(false);
    // Mode 0 first, as the reset module has it: choosing "Encoder" over the
    // previous application's fields would send a mode the lists no longer show.
    ShowMode(c, 0);
    selectApplication(c, counter_mode::Encoder);
  }
  resetCommonControl();
  return true;
}

// ---- Events ----------------------------------------------------------------------

void Frm7762::ComboEnumMode_Click(int chan) {
  const int index = ch_[at(chan)].ComboEnumMode->currentIndex();
  if (index < 0) return;
  const auto application = static_cast<Application>(index);
  const std::uint16_t word = counter_mode::pack(counter_mode::apply(application, shownValues(chan)));
  ShowMode(chan, word);
  ShowApplication(chan, application);
  SendMode(chan, word);
}

void Frm7762::ComboField_Click(int chan) {
  if (UpdateDepth > 0) return;
  const std::uint16_t word = counter_mode::pack(shownValues(chan));
  SendMode(chan, word);
  ShowMode(chan, word);
}

void Frm7762::ComboTimestampRes_Click() {
  if (UpdateDepth > 0) return;
  const auto gateTime = number_box::read(TxtGateTime->text(), kGateTimeMin, kGateTimeSendable);
  if (!gateTime) return;  // the box shows why
  const auto resolution = static_cast<std::uint8_t>(ComboTimestampRes->currentIndex());
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    api.Sched7762_SetCommonControl(h, MyIomPort(), static_cast<std::uint16_t>(*gateTime), resolution);
  });
}

void Frm7762::TxtGateTime_LostFocus() {
  const auto gateTime = number_box::read(TxtGateTime->text(), std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max());
  if (!gateTime || *gateTime < kGateTimeMin) {
    TxtGateTime->setText(QString::number(kGateTimeMin));
  } else if (*gateTime > kGateTimeMax) {
    TxtGateTime->setText(QString::number(kGateTimeMax));
  }
}

void Frm7762::TxtGateTime_Change() {
  const bool sendable = number_box::read(TxtGateTime->text(), kGateTimeMin, kGateTimeSendable).has_value();
  number_box::showRejected(TxtGateTime, !sendable, gateTimeHint());
}

void Frm7762::TxtPreload_Change(int chan, int reg) {
  QLineEdit* box = ch_[at(chan)].TxtPreload[at(reg)];
  const auto value =
      number_box::read(box->text(), std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  number_box::showRejected(box, !value, preloadHint());
  if (value) writePreload(chan, reg, static_cast<std::int32_t>(*value));
}

void Frm7762::BtnPreloadTrig_Click(int chan) { writeControlReg(chan, kPreloadTrigger); }

void Frm7762::BtnLatchTrig_Click(int chan) { writeControlReg(chan, kLatchTrigger); }

void Frm7762::BtnReset_Click() {
  link().Reset(MyIomPort());
  FormReset();
}

bool Frm7762::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TxtGateTime && event->type() == QEvent::FocusOut) TxtGateTime_LostFocus();
  return IomPanel::eventFilter(watched, event);
}
