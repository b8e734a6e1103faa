#include "panels/frm7741.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>

#include <cmath>
#include <optional>

#include "forms/message_box.h"
#include "panels/analog_text.h"
#include "panels/panel_support.h"

using panel_support::UpdateGuard;

namespace {
constexpr int kRefSensorWord = 4;       // the first reference-temperature word
constexpr int k10VRange = 0;            // the range argument of the ADC correction
constexpr double kDegreesPerVolt = 100;  // the sensors give 10 mV per degree C
constexpr std::int32_t kReadAllFlag = -1;
constexpr int kFahrenheitUnit = 1;

std::size_t at(int index) { return static_cast<std::size_t>(index); }

using status::answered;

// The number a text begins with ("3 V" gives 3), or nothing.
std::optional<double> leadingNumber(const QString& text) {
  static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
  const QRegularExpressionMatch match = number.match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(0).trimmed().toDouble();
}
}  // namespace

// ---- Driver actions --------------------------------------------------------------

void Frm7741::writeAinTypes() {
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7741_SetAinTypes(h, MyIomPort(), AinTypes.data()); });
}

void Frm7741::writeOutput(int chan, double volts) {
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    api.Sched7741_SetAout(h, MyIomPort(), static_cast<std::uint8_t>(chan), volts);
  });
}

bool Frm7741::readImage(eeprom_7741::Image& image) {
  image.fill(0);
  const std::uint32_t rc = link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    // All 85 reads go into one transaction, so a single result decides whether the whole image
    // counts as read.
    for (int a = 0; a < eeprom_7741::kImageBytes; ++a)
      api.Sched7741_ReadEeprom(h, MyIomPort(), static_cast<std::uint8_t>(a), &image[at(a)]);
  });
  if (answered(rc)) return true;
  image.fill(0);  // a transaction that failed half-way leaves nothing half-read
  return false;
}

bool Frm7741::writeByte(int address, std::uint8_t value) {
  if (link().silent()) return false;
  const DriverApi& api = link().api();
  const auto hbd = static_cast<std::uint32_t>(link().hbd());
  const std::uint8_t port = MyIomPort();
  const auto at = static_cast<std::uint8_t>(address);
  // The write runs its own transaction: off the GUI thread, the window answering.
  return answered(link().noteAnswer(link().exclusive([&api, hbd, port, at, value] {
    return static_cast<std::uint32_t>(api.M7741_WriteEeprom(hbd, port, MmLink::kTimeoutMs, at, value, MmLink::kRetries));
  })));
}

void Frm7741::writeTempUnits(std::int32_t units) {
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7741_SetTempUnits(h, MyIomPort(), units); });
}

// ---- Panel operations --------------------------------------------------------------

void Frm7741::Form_Load() {
  // The statistic and its callback have to exist before RestartNoise, which sets the sample size
  // on it.
  Noise = std::make_unique<ClsStdDev>();
  Noise->setNewResult([this](double lo, double hi, double mean, double sd) { Noise_NewResult(lo, hi, mean, sd); });
  RestartNoise();
  {
    UpdateGuard guard(UpdateDepth);
    for (QComboBox* types : ComboInType) types->setCurrentIndex(0);
    resetControls();
    // Has to follow resetControls, which sets the DacCount shown in the caption.
    setCaption(QStringLiteral("7741-%1[%2:%3]").arg(DacCount).arg(link().hbd()).arg(MyIomPort()));
  }
  panel_support::fixWindow(*this);
  offerContextMenu();
}

bool Frm7741::restoreSettings() {
  // The frame showed the image read before the reset: it is read again, and
  // until it is the panel stays marked as not restored.
  eeprom_7741::Image image{};
  if (!readImage(image)) return false;
  showImage(image);
  const std::int32_t units = OptTempUnits[0]->isChecked() ? 0 : kFahrenheitUnit;
  const std::uint32_t rc = link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    api.Sched7741_SetAinTypes(h, MyIomPort(), AinTypes.data());
    api.Sched7741_SetTempUnits(h, MyIomPort(), units);
    for (int i = 0; i < DacCount; ++i)
      api.Sched7741_SetAout(h, MyIomPort(), static_cast<std::uint8_t>(i),
                            ScrollSetpoint[at(i)]->value() / kCountsPerVolt);
  });
  return answered(rc);
}

bool Frm7741::FormReset() {
  resetControls();
  // A network reset keeps the module registered, so the driver still holds
  // the input types and unit chosen before; the module itself has lost its
  // ranges. Both are told the defaults the controls now show.
  writeAinTypes();
  writeTempUnits(0);
  return true;
}

void Frm7741::resetControls() {
  ReadAndShowEeprom();
  const int count = fieldBoxes_.front()->text().toInt();  // the first field is the DAC count
  // An empty or unreadable text gives 0 from toInt, and a count other than 0, 4 or 8 is treated as
  // 0 too, so no output is shown. With 4, outputs 0 to 3 are visible and the rest hidden.
  DacCount = static_cast<std::int16_t>(count == 0 || count == 4 || count == 8 ? count : 0);
  UpdateGuard guard(UpdateDepth);
  for (int i = 0; i < kOutputs; ++i) {
    ScrollSetpoint[at(i)]->setValue(0);
    const bool used = i < DacCount;
    LblDacRow[at(i)]->setVisible(used);
    ScrollSetpoint[at(i)]->setVisible(used);
    LblDacData[at(i)]->setVisible(used);
  }
  for (int i = 0; i < kInputs; ++i) {
    ComboInType[at(i)]->setCurrentIndex(0);
    AinTypes[at(i)] = 0;
  }
  OptTempUnits[0]->setChecked(true);
}

void Frm7741::SweepAll() {
  const bool celsius = OptTempUnits[0]->isChecked();
  std::array<std::int16_t, kCalWords> cal{};
  std::array<double, kInputs> values{};
  link().run([&](const DriverApi& api, Q77_HTRANSACT h) { api.Sched7741_GetCalData(h, MyIomPort(), cal.data()); });
  // The module's ranges are read with the inputs: a module that lost them
  // (a reset, another program) converts with other types than those shown.
  std::array<std::uint8_t, kInputs> driverTypes{};
  const std::uint32_t inputsRc = link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
    api.Sched7741_GetAinTypes(h, MyIomPort(), driverTypes.data());
    api.Sched7741_GetAins(h, MyIomPort(), values.data(), kReadAllFlag);
  });
  const bool typesHeld = driverTypes == AinTypes;
  if (answered(inputsRc) && !typesHeld) {
    // The readings were converted by the wrong types: none is shown, and the
    // types shown are sent again before the next sweep.
    link().noteReset(MyIomPort());
    link().note(MyIomPort(), QStringLiteral("the 7741's input ranges were not those shown; they are sent again"));
  }
  const bool inputsRead = answered(inputsRc) && typesHeld;

  if (inputsRead)
    for (int i = 0; i < kInputs; ++i)
      LblAdcData[at(i)]->setText(analog_text::reading(AinTypes[at(i)], values[at(i)], celsius));
  for (int i = 0; i < kCalWords; ++i) LblRawCalData[at(i)]->setText(analog_text::hex4(cal[at(i)]));
  for (int j = 0; j < kRefSensors; ++j) {
    const std::int16_t word = cal[at(kRefSensorWord + j)];
    const double degrees =
        word == 0 ? 0
                  : link().api().M7741_AdcCorrect(static_cast<std::uint32_t>(link().hbd()), MyIomPort(), word,
                                                    k10VRange) *
                        kDegreesPerVolt;
    LblRefTemp[at(j)]->setText(analog_text::refTemp(word, degrees, celsius));
  }
  std::array<double, kOutputs> outputs{};
  for (int i = 0; i < DacCount; ++i) {
    double& volts = outputs[at(i)];
    link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
      api.Sched7741_GetAout(h, MyIomPort(), static_cast<std::uint8_t>(i), &volts);
    });
    LblDacData[at(i)]->setText(analog_text::outputVolts(volts));
  }
  offerScan(inputsRead, values, outputs, celsius);
  if (!inputsRead) return;

  Noise->AddSample(values[at(NoiseChan)]);
  LblAdcMin->setText(analog_text::rounded(Noise->MinValue()));
  LblAdcMax->setText(analog_text::rounded(Noise->MaxValue()));
  LblAdcSpread->setText(analog_text::rounded(Noise->MaxValue() - Noise->MinValue()));
  LblSampleCount->setText(QString::number(Noise->SampleCount()));
}

void Frm7741::Noise_NewResult(double, double, double Mean, double StdDev) {
  LblStdDev->setText(analog_text::stdDev(StdDev));
  LblMean->setText(analog_text::mean(Mean));
}

// The channel and sample size are taken together or not at all: a refused
// text leaves the statistic running as it was.
void Frm7741::RestartNoise() {
  const std::optional<double> channel = leadingNumber(TxtAdcNoiseChan->text());
  // The channel is rounded, so "2.4" means channel 2. A text without a leading number becomes -1,
  // which the range test below refuses.
  const double chan = channel ? std::nearbyint(*channel) : -1;
  bool sizeOk = false;
  const int size = TxtSampleSize->text().trimmed().toInt(&sizeOk);

  // Both texts are checked before anything is reported, so one message can name both refusals.
  QStringList refused;
  if (chan >= 0 && chan < kInputs) {
    panel_support::clearRefusal(*TxtAdcNoiseChan);
  } else {
    panel_support::markRefused(*TxtAdcNoiseChan, QStringLiteral("a channel from 0 to 15"));
    refused << QStringLiteral("Ch: \"%1\" is not a channel from 0 to 15.").arg(TxtAdcNoiseChan->text());
  }
  if (sizeOk) {
    panel_support::clearRefusal(*TxtSampleSize);
  } else {
    panel_support::markRefused(*TxtSampleSize, QStringLiteral("an integer; below 2 counts as 2"));
    refused << QStringLiteral("SmpSize: \"%1\" is not an integer.").arg(TxtSampleSize->text());
  }
  if (!refused.isEmpty()) {
    MessageBox::show(this, QStringLiteral("Noise"),
                     refused.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nThe noise test goes on as before."));
    return;
  }
  // Reached only when both texts were accepted; NoiseChan is therefore a valid index into the
  // inputs when SweepAll uses it.
  NoiseChan = static_cast<std::int16_t>(chan);
  Noise->setSampleSize(size);
  Noise->Restart();
}

void Frm7741::prepareForPicture() {
  // The default rack's 7741: K, J and T thermocouples on inputs 0 to 2,
  // voltages on inputs 3 to 5, input 5 wired to output 0.
  const std::array<int, 6> types{8, 7, 12, analog_text::k10VRange, analog_text::k100mVRange, analog_text::k10VRange};
  {
    // Under the guard ComboInType_Click only records each type, so the six choices go out together
    // in the single writeAinTypes below.
    UpdateGuard guard(UpdateDepth);
    for (int i = 0; i < static_cast<int>(types.size()); ++i) {
      ComboInType[at(i)]->setCurrentIndex(types[at(i)]);
      ComboInType_Click(i);
    }
  }
  writeAinTypes();
  // Set outside the guard, because ScrollSetpoint_Change would send nothing under it.
  if (DacCount > 0) ScrollSetpoint[0]->setValue(8192);
}

// ---- Events -----------------------------------------------------------------------------

void Frm7741::ComboInType_Click(int index) {
  // Recorded before the guard is checked, so AinTypes follows the box even when nothing is sent.
  // The position in the list is itself the type code.
  AinTypes[at(index)] = static_cast<std::uint8_t>(ComboInType[at(index)]->currentIndex());
  if (UpdateDepth > 0) return;
  writeAinTypes();
}

void Frm7741::ScrollSetpoint_Change(int index) {
  if (UpdateDepth > 0) return;
  writeOutput(index, ScrollSetpoint[at(index)]->value() / kCountsPerVolt);
}

// Only tells the driver the unit; the labels change with the next SweepAll, which looks at the
// option button.
void Frm7741::OptTempUnits_Click(int index) { writeTempUnits(index == 0 ? 0 : kFahrenheitUnit); }

void Frm7741::BtnRestartNoiseTest_Click() { RestartNoise(); }

void Frm7741::BtnReset_Click() {
  // The reset has to come first, since it would wipe the default ranges that FormReset sends.
  link().Reset(MyIomPort());
  FormReset();
}
