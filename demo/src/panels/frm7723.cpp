/*
 * Adapts the shared digital panel to the 7723, whose firmware decides between 8 and 32 PWM
 * channels. beforeLoad settles that number once, and readModes and writeModes then choose the
 * 8-channel or the 32-channel driver calls by it. It therefore has to run before modes are read or
 * written. The PWM demonstration goes through the same overrides and so works with either
 * firmware.
 */
#include "panels/frm7723.h"

#include <QCheckBox>
#include <QPushButton>

#include <chrono>
#include <random>

#include "forms/form_support.h"
#include "panels/panel_support.h"

namespace {
constexpr std::int16_t kFirstModes32Firmware = 0x0102;

const DioModel k7723{
    .formName = "Frm7723",
    .channels = 48,
    .pwmChannels = 32,
    .modeBytes = 1,  // the 8-channel calls; Frm7723 switches to the 32-channel ones
    .rowsPerColumn = 16,
    .outputFrameCaption = "DIO Control / Monitor",
    .normalModeText = "Std",
    .demoText = "&Scan Demo",
    .demoDisablesOutputs = true,
    .afterModeChange = DioModel::AfterModeChange::SelectedBoxOnly,
    .demoStep = demo_patterns::step7723,
    .exports = DIO_EXPORTS(7723),
};
}  // namespace

Frm7723::Frm7723(QWidget* parent) : DioPanel(k7723, parent) {
  BtnPwmDemo = form_support::button(this, "BtnPwmDemo", QStringLiteral("&PWM Demo"));
  connect(BtnPwmDemo, &QPushButton::clicked, this, &Frm7723::BtnPwmDemo_Click);
  addButton(BtnPwmDemo);
}

void Frm7723::beforeLoad() {
  // A module that does not answer reads 0 and counts as the older firmware.
  FirmwareVersion = link().GetVersion(MyIomPort());
  PwmChanCount = FirmwareVersion < kFirstModes32Firmware ? kOldPwmChannels : 32;
}

std::uint32_t Frm7723::readModes() {
  if (!modes32()) return DioPanel::readModes();
  std::uint8_t modes[4] = {};
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7723_GetModes32(h, MyIomPort(), modes); });
  std::uint32_t mask = 0;
  link().api().CopyAny(&mask, modes, sizeof modes);
  return mask;
}

void Frm7723::writeModes(std::uint32_t mask) {
  if (!modes32()) {
    // Only the lowest eight channels have a mode here; a mask of all ones, as the demonstration
    // passes, is cut to 0xFF.
    DioPanel::writeModes(mask & 0xFF);
    return;
  }
  std::uint8_t modes[4] = {};
  link().api().CopyAny(modes, &mask, sizeof modes);
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7723_SetModes32(h, MyIomPort(), modes); });
}

std::uint32_t Frm7723::channelMask(std::uint8_t chan) { return link().api().Bitmask(chan); }

void Frm7723::BtnPwmDemo_Click() {
  std::mt19937 random(static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  // Starting at 1 keeps both times from being zero.
  std::uniform_int_distribution<int> ratio(1, 255);
  writeModes(0xFFFFFFFFu);
  for (int i = 0; i < PwmChanCount; ++i) {
    QCheckBox* box = ChkDioOut[static_cast<std::size_t>(i)];
    if (box->isChecked()) {
      // As a user's click would: the outputs go out with this channel off.
      box->setChecked(false);
      // setChecked does not emit clicked, so the handler has to be called here.
      ChkDioOut_Click(i);
    }
    box->setEnabled(false);
    const auto onTime = static_cast<std::uint8_t>(ratio(random));
    const auto offTime = static_cast<std::uint8_t>(ratio(random));
    writeRatio(static_cast<std::uint8_t>(i), onTime, offTime);
  }
  // The selected channel stays the same, but its mode and ratio have just changed.
  ShowPwmChannel(PwmChan);
}
