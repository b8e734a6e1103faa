#include "panels/dio_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "panels/channel_bits.h"
#include "panels/panel_support.h"

using panel_support::UpdateGuard;

namespace {
constexpr int kMsPerCount = 2;  // the module's PWM time unit
std::size_t at(int index) { return static_cast<std::size_t>(index); }
}  // namespace

DioPanel::DioPanel(const DioModel& model, QWidget* parent) : IomPanel(parent), model_(model) {
  setObjectName(QLatin1String(model_.formName));
  buildControls();
}

// ---- Driver actions ------------------------------------------------------------

std::uint32_t DioPanel::readModes() {
  Image modes{};
  runExport(&DioExports::getModes, modes.data());
  std::uint32_t mask = 0;
  for (int i = 0; i < model_.modeBytes; ++i) mask |= static_cast<std::uint32_t>(modes[at(i)]) << (8 * i);
  return mask;
}

void DioPanel::writeModes(std::uint32_t mask) {
  Image modes{};
  for (int i = 0; i < model_.modeBytes; ++i) modes[at(i)] = static_cast<std::uint8_t>(mask >> (8 * i));
  runExport(&DioExports::setModes, modes.data());
}

std::uint32_t DioPanel::channelMask(std::uint8_t chan) { return 1u << chan; }

void DioPanel::readRatio() {
  std::uint8_t onTime = 0;
  std::uint8_t offTime = 0;
  runExport(&DioExports::getPwmRatio, PwmChan, &onTime, &offTime);
  UpdateGuard guard(UpdateDepth);
  ScrollPwmTime[0]->setValue(onTime);
  // An off-time of 0 is outside the bar: show the shortest one.
  ScrollPwmTime[1]->setValue(offTime == 0 ? 1 : offTime);
  ShowTimes();
}

void DioPanel::writeRatio(std::uint8_t chan, std::uint8_t onTime, std::uint8_t offTime) {
  runExport(&DioExports::setPwmRatio, chan, onTime, offTime);
}

void DioPanel::writeOutputs(const Image& outputs) {
  runExport(&DioExports::setOutputs, outputs.data());
}

// ---- Panel operations ------------------------------------------------------------

void DioPanel::Form_Load() {
  beforeLoad();
  OptPwmChan[0]->click();  // its click shows channel 0
  ShowOutputs();
  for (int k = pwmChannelCount(); k < model_.pwmChannels; ++k) OptPwmChan[at(k)]->setEnabled(false);
  panel_support::fixWindow(*this);
}

void DioPanel::ShowPwmChannel(std::uint8_t chan) {
  PwmChan = chan;
  PwmChanMask = channelMask(chan);
  UpdateGuard guard(UpdateDepth);
  const bool pwm = (readModes() & PwmChanMask) != 0;
  OptPwmMode[pwm ? 1 : 0]->setChecked(true);
  readRatio();
}

void DioPanel::ShowOutputs() {
  UpdateGuard guard(UpdateDepth);
  Image outputs{};
  OutputsRead = MmLink::answered(runExport(&DioExports::getOutputs, outputs.data()));
  for (int i = 0; i < model_.channels; ++i) ChkDioOut[at(i)]->setChecked(channel_bits::get(outputs, i));
  showEnabledStates(readModes());
}

void DioPanel::showEnabledStates(std::uint32_t modes) {
  const int pwmCount = pwmChannelCount();
  for (int i = 0; i < model_.channels; ++i)
    ChkDioOut[at(i)]->setEnabled(i >= pwmCount || (modes & (1u << i)) == 0);
}

void DioPanel::ShowTimes() {
  LblOnTime->setText(QString::number(kMsPerCount * ScrollPwmTime[0]->value()));
  LblOffTime->setText(QString::number(kMsPerCount * ScrollPwmTime[1]->value()));
}

void DioPanel::demoStep() {
  model_.demoStep(demoState_, std::span(demoImage_.data(), at(model_.channels / 8)));
  writeOutputs(demoImage_);
}

void DioPanel::SweepAll() {
  if (DemoRunning) demoStep();
  Image inputs{};
  const std::uint32_t rc = runExport(&DioExports::getInputs, inputs.data());
  UpdateGuard guard(UpdateDepth);
  for (int i = 0; i < model_.channels; ++i) ChkDioIn[at(i)]->setChecked(channel_bits::get(inputs, i));
  if (MmLink::answered(rc)) offerScan(inputs);
}

// The module came back with its outputs off: those the boxes show (read
// from it before) are written again; the PWM channel shown is read afresh.
bool DioPanel::restoreSettings() {
  if (DemoRunning) return true;  // the demonstration writes every output each sweep
  if (!OutputsRead) {
    ShowOutputs();
    return OutputsRead;
  }
  Image outputs{};
  for (int i = 0; i < model_.channels; ++i) channel_bits::set(outputs, i, ChkDioOut[at(i)]->isChecked());
  const bool sent = MmLink::answered(runExport(&DioExports::setOutputs, outputs.data()));
  ShowPwmChannel(PwmChan);
  return sent;
}

bool DioPanel::FormReset() {
  DemoRunning = false;
  BtnDemo->setEnabled(true);
  ShowPwmChannel(PwmChan);
  ShowOutputs();
  return true;
}

// ---- Events ----------------------------------------------------------------------

void DioPanel::ChkDioOut_Click(int index) {
  if (UpdateDepth > 0 || DemoRunning) return;
  if (!OutputsRead) {
    // An image built from boxes that show no read would switch the module's
    // other outputs off: read them first, and write nothing without them.
    const bool wanted = ChkDioOut[at(index)]->isChecked();
    ShowOutputs();
    UpdateGuard guard(UpdateDepth);
    if (!OutputsRead) {
      ChkDioOut[at(index)]->setChecked(!wanted);
      return;
    }
    ChkDioOut[at(index)]->setChecked(wanted);
  }
  Image outputs{};
  for (int i = 0; i < model_.channels; ++i) channel_bits::set(outputs, i, ChkDioOut[at(i)]->isChecked());
  writeOutputs(outputs);
}

void DioPanel::OptPwmChan_Click(int index) { ShowPwmChannel(static_cast<std::uint8_t>(index)); }

void DioPanel::OptPwmMode_Click(int index) {
  if (UpdateDepth > 0) return;
  const bool pwm = index == 1;
  UpdateGuard guard(UpdateDepth);
  if (model_.afterModeChange == DioModel::AfterModeChange::SelectedBoxOnly) {
    ChkDioOut[PwmChan]->setChecked(false);
    ChkDioOut[PwmChan]->setEnabled(!pwm);
  }
  const std::uint32_t modes = readModes();
  writeModes(pwm ? modes | PwmChanMask : modes & ~PwmChanMask);
  readRatio();
  switch (model_.afterModeChange) {
    case DioModel::AfterModeChange::SelectedBoxOnly:
      break;
    case DioModel::AfterModeChange::ShowOutputs:
      ShowOutputs();
      break;
    case DioModel::AfterModeChange::EnabledStates:
      showEnabledStates(readModes());
      break;
  }
}

void DioPanel::ScrollPwmTime_Change() {
  ShowTimes();
  if (UpdateDepth > 0) return;
  writeRatio(PwmChan, static_cast<std::uint8_t>(ScrollPwmTime[0]->value()),
             static_cast<std::uint8_t>(ScrollPwmTime[1]->value()));
}

void DioPanel::ScrollPwmTime_Scroll() { ShowTimes(); }

void DioPanel::BtnDemo_Click() {
  if (model_.demoDisablesOutputs)
    for (QCheckBox* box : ChkDioOut) box->setEnabled(false);
  DemoRunning = true;
  demoState_ = DemoState{};
  demoStep();
  BtnDemo->setEnabled(false);
}

void DioPanel::BtnReset_Click() {
  link().Reset(MyIomPort());
  FormReset();
}
