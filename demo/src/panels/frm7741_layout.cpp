// The controls of the analog panel: the ADC and DAC frames on top, the
// reference data, EEPROM and units frames below, the noise frame hidden
// outside the window.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "forms/form_support.h"
#include "panels/analog_text.h"
#include "panels/frm7741.h"

using form_support::indexed;
using form_support::twoDigits;

namespace {
constexpr int kRowsPerColumn = 8;
constexpr int kSetpointMin = -32768;
constexpr int kSetpointMax = 32767;
constexpr int kSetpointLargeStep = 256;
constexpr int kSliderWidth = 160;
constexpr int kEepromBoxChars = 9;

std::size_t at(int index) { return static_cast<std::size_t>(index); }

QLabel* rowLabel(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

// A label for numbers, fixed-pitch, wide enough for chars characters.
QLabel* valueLabel(const char* name, int index, const QString& text, int chars, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(index < 0 ? QLatin1String(name) : indexed(name, index));
  label->setFont(form_support::fixedFont());
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))));
  return label;
}
// A fixed-pitch text box of the EEPROM frame.
QLineEdit* eepromBox(QWidget* parent, const char* name, int index = -1) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(index < 0 ? QLatin1String(name) : indexed(name, index));
  box->setFont(form_support::fixedFont());
  box->setFixedWidth(box->fontMetrics().horizontalAdvance(QString(kEepromBoxChars + 1, QLatin1Char('0'))));
  return box;
}
}  // namespace

Frm7741::Frm7741(QWidget* parent) : IomPanel(parent) {
  setObjectName(QStringLiteral("Frm7741"));
  buildControls();
}

void Frm7741::buildControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(8, 8, 8, 8);
  auto* upper = new QHBoxLayout;
  upper->addWidget(buildAdcFrame());
  upper->addWidget(buildDacFrame());
  top->addLayout(upper);

  auto* lower = new QHBoxLayout;
  lower->addWidget(buildRefFrame(), 0, Qt::AlignTop);
  lower->addWidget(buildEepromFrame(), 0, Qt::AlignTop);
  auto* side = new QVBoxLayout;
  side->addWidget(buildUnitsFrame());
  side->addStretch();
  BtnReset_ = form_support::button(this, "BtnReset", QStringLiteral("&Reset"));
  connect(BtnReset_, &QPushButton::clicked, this, &Frm7741::BtnReset_Click);
  side->addWidget(BtnReset_);
  lower->addLayout(side);
  top->addLayout(lower);

  // Kept out of the layout and out of sight; its statistic runs all the same.
  FrmNoise = buildNoiseFrame();
  FrmNoise->move(-FrmNoise->sizeHint().width() - 100, 0);
  FrmNoise->hide();
}

QGroupBox* Frm7741::buildAdcFrame() {
  auto* frame = new QGroupBox(QStringLiteral("ADC"), this);
  auto* grid = new QGridLayout(frame);
  grid->setVerticalSpacing(2);
  for (int i = 0; i < kInputs; ++i) {
    const int row = i % kRowsPerColumn;
    const int column = 3 * (i / kRowsPerColumn);
    grid->addWidget(rowLabel(twoDigits(i) + QLatin1Char(':'), frame), row, column);
    LblAdcData[at(i)] = valueLabel("LblAdcData", i, QStringLiteral("00"), 10, frame);
    grid->addWidget(LblAdcData[at(i)], row, column + 1);
    auto* types = new QComboBox(frame);
    types->setObjectName(indexed("ComboInType", i));
    for (int code = 0; code < analog_text::kTypeCount; ++code) types->addItem(analog_text::typeName(code));
    connect(types, &QComboBox::activated, this, [this, i] { ComboInType_Click(i); });
    grid->addWidget(types, row, column + 2);
    ComboInType[at(i)] = types;
  }
  grid->setColumnMinimumWidth(3, 12);
  return frame;
}

QGroupBox* Frm7741::buildDacFrame() {
  auto* frame = new QGroupBox(QStringLiteral("DAC"), this);
  auto* grid = new QGridLayout(frame);
  grid->setVerticalSpacing(2);
  for (int i = 0; i < kOutputs; ++i) {
    LblDacRow[at(i)] = rowLabel(twoDigits(i) + QLatin1Char(':'), frame);
    grid->addWidget(LblDacRow[at(i)], i, 0);
    LblDacData[at(i)] = valueLabel("LblDacData", i, QStringLiteral("0"), 9, frame);
    grid->addWidget(LblDacData[at(i)], i, 1);
    // Focus on a click, so that the keys move the output after it.
    QScrollBar* bar = form_support::scrollBar(frame, indexed("ScrollSetpoint", i));
    bar->setRange(kSetpointMin, kSetpointMax);
    bar->setPageStep(kSetpointLargeStep);
    bar->setSingleStep(1);
    bar->setMinimumWidth(kSliderWidth);
    // Every movement sends, dragging included (the bar tracks).
    connect(bar, &QScrollBar::valueChanged, this, [this, i] { ScrollSetpoint_Change(i); });
    grid->addWidget(bar, i, 2);
    ScrollSetpoint[at(i)] = bar;
  }
  grid->setRowStretch(kOutputs, 1);
  return frame;
}

QGroupBox* Frm7741::buildRefFrame() {
  auto* frame = new QGroupBox(QStringLiteral("Ref Data"), this);
  auto* grid = new QGridLayout(frame);
  grid->setVerticalSpacing(2);
  grid->addWidget(rowLabel(QStringLiteral("Ref"), frame), 0, 1);
  grid->addWidget(rowLabel(QStringLiteral("Zero"), frame), 0, 2);
  for (int i = 0; i < kCalWords; ++i) LblRawCalData[at(i)] = valueLabel("LblRawCalData", i, QString(), 6, frame);
  // Words 0 and 1 are zero and reference of the 10 V range, 2 and 3 of the 100 mV range.
  const std::array<const char*, 2> ranges{"10V range", "100mV range"};
  for (int r = 0; r < 2; ++r) {
    grid->addWidget(rowLabel(QLatin1String(ranges[at(r)]), frame), 1 + r, 0);
    grid->addWidget(LblRawCalData[at(2 * r + 1)], 1 + r, 1);
    grid->addWidget(LblRawCalData[at(2 * r)], 1 + r, 2);
  }
  grid->addWidget(rowLabel(QStringLiteral("Raw"), frame), 3, 1);
  grid->addWidget(rowLabel(QStringLiteral("Temp"), frame), 3, 2);
  for (int j = 0; j < kRefSensors; ++j) {
    grid->addWidget(rowLabel(QStringLiteral("Temp %1").arg(j), frame), 4 + j, 0);
    grid->addWidget(LblRawCalData[at(4 + j)], 4 + j, 1);
    LblRefTemp[at(j)] = valueLabel("LblRefTemp", j, QString(), 7, frame);
    grid->addWidget(LblRefTemp[at(j)], 4 + j, 2);
  }
  return frame;
}

QGroupBox* Frm7741::buildEepromFrame() {
  auto* frame = new QGroupBox(QStringLiteral("EEPROM"), this);
  auto* grid = new QGridLayout(frame);
  grid->setVerticalSpacing(2);
  // One box per field, in the order of the field table; placed below.
  for (const eeprom_7741::Field& field : eeprom_7741::fields()) {
    fieldBoxes_.push_back(eepromBox(frame, field.control, field.index));
  }
  shownTexts_.assign(fieldBoxes_.size(), QString());
  auto box = [this](const QString& name) { return findChild<QLineEdit*>(name); };

  grid->addWidget(rowLabel(QStringLiteral("Adc Ref Volts"), frame), 0, 0, 1, 2);
  grid->addWidget(rowLabel(QStringLiteral("10V std"), frame), 1, 0);
  grid->addWidget(box(QStringLiteral("TxtEEadc10V")), 1, 1);
  grid->addWidget(rowLabel(QStringLiteral("100mV std"), frame), 2, 0);
  grid->addWidget(box(QStringLiteral("TxtEEadc100mV")), 2, 1);
  grid->addWidget(rowLabel(QStringLiteral("Dac Count"), frame), 3, 0);
  grid->addWidget(box(QStringLiteral("TxtDacCount")), 3, 1);

  grid->addWidget(rowLabel(QStringLiteral("Scalar"), frame), 0, 3);
  grid->addWidget(rowLabel(QStringLiteral("Offset"), frame), 0, 4);
  for (int i = 0; i < eeprom_7741::kDacs; ++i) {
    grid->addWidget(rowLabel(QStringLiteral("Dac %1").arg(i), frame), 1 + i, 2);
    grid->addWidget(box(indexed("TxtEEdacScalar", i)), 1 + i, 3);
    grid->addWidget(box(indexed("TxtEEdacOffset", i)), 1 + i, 4);
  }
  for (int j = 0; j < eeprom_7741::kTrefs; ++j) {
    grid->addWidget(rowLabel(QStringLiteral("Tref %1").arg(j), frame), 1 + j, 5);
    grid->addWidget(box(indexed("TxtEEtrefOffset", j)), 1 + j, 6);
  }
  grid->addWidget(rowLabel(QStringLiteral("Chksum"), frame), 5, 0);
  TxtEEChecksum = eepromBox(frame, "TxtEEChecksum");
  // Always computed when writing, so there is nothing to type here.
  TxtEEChecksum->setReadOnly(true);
  grid->addWidget(TxtEEChecksum, 5, 1);

  BtnReadEeprom = form_support::button(frame, "BtnReadEeprom", QStringLiteral("Read"));
  connect(BtnReadEeprom, &QPushButton::clicked, this, &Frm7741::BtnReadEeprom_Click);
  BtnWriteEeprom = form_support::button(frame, "BtnWriteEeprom", QStringLiteral("Write"));
  connect(BtnWriteEeprom, &QPushButton::clicked, this, &Frm7741::BtnWriteEeprom_Click);
  grid->addWidget(BtnReadEeprom, 7, 0);
  grid->addWidget(BtnWriteEeprom, 8, 0);
  return frame;
}

QGroupBox* Frm7741::buildUnitsFrame() {
  auto* frame = new QGroupBox(QStringLiteral("Units"), this);
  auto* column = new QVBoxLayout(frame);
  const std::array<const char*, 2> texts{"Degrees C", "Degrees F"};
  for (int k = 0; k < 2; ++k) {
    auto* option = new QRadioButton(QLatin1String(texts[at(k)]), frame);
    option->setObjectName(indexed("OptTempUnits", k));
    connect(option, &QRadioButton::clicked, this, [this, k] { OptTempUnits_Click(k); });
    column->addWidget(option);
    OptTempUnits[at(k)] = option;
  }
  OptTempUnits[0]->setChecked(true);
  return frame;
}

QGroupBox* Frm7741::buildNoiseFrame() {
  auto* frame = new QGroupBox(QStringLiteral("Noise"), this);
  frame->setObjectName(QStringLiteral("FrmNoise"));
  auto* column = new QVBoxLayout(frame);

  auto* channel = new QHBoxLayout;
  channel->addWidget(rowLabel(QStringLiteral("Ch :"), frame));
  TxtAdcNoiseChan = new QLineEdit(QStringLiteral("0"), frame);
  TxtAdcNoiseChan->setObjectName(QStringLiteral("TxtAdcNoiseChan"));
  channel->addWidget(TxtAdcNoiseChan);
  auto* restart = form_support::button(frame, "BtnRestartNoiseTest", QStringLiteral("Restart"));
  connect(restart, &QPushButton::clicked, this, &Frm7741::BtnRestartNoiseTest_Click);
  channel->addWidget(restart);
  column->addLayout(channel);

  auto* batch = new QGroupBox(QStringLiteral("Standard Deviation"), frame);
  auto* batchGrid = new QGridLayout(batch);
  LblStdDev = valueLabel("LblStdDev", -1, QString(), 6, batch);
  LblMean = valueLabel("LblMean", -1, QString(), 6, batch);
  LblSampleCount = valueLabel("LblSampleCount", -1, QString(), 6, batch);
  TxtSampleSize = new QLineEdit(QStringLiteral("32"), batch);
  TxtSampleSize->setObjectName(QStringLiteral("TxtSampleSize"));
  const std::array<std::pair<const char*, QWidget*>, 4> batchRows{{{"StdDev :", LblStdDev},
                                                                    {"Mean :", LblMean},
                                                                    {"nSamp :", LblSampleCount},
                                                                    {"SmpSize :", TxtSampleSize}}};
  for (int r = 0; r < 4; ++r) {
    batchGrid->addWidget(rowLabel(QLatin1String(batchRows[at(r)].first), batch), r, 0);
    batchGrid->addWidget(batchRows[at(r)].second, r, 1);
  }
  column->addWidget(batch);

  auto* overall = new QGroupBox(QStringLiteral("Overall"), frame);
  auto* overallGrid = new QGridLayout(overall);
  LblAdcMin = valueLabel("LblAdcMin", -1, QString(), 6, overall);
  LblAdcMax = valueLabel("LblAdcMax", -1, QString(), 6, overall);
  LblAdcSpread = valueLabel("LblAdcSpread", -1, QString(), 6, overall);
  const std::array<std::pair<const char*, QLabel*>, 3> overallRows{
      {{"Min :", LblAdcMin}, {"Max :", LblAdcMax}, {"Diff :", LblAdcSpread}}};
  for (int r = 0; r < 3; ++r) {
    overallGrid->addWidget(rowLabel(QLatin1String(overallRows[at(r)].first), overall), r, 0);
    overallGrid->addWidget(overallRows[at(r)].second, r, 1);
  }
  column->addWidget(overall);
  frame->adjustSize();
  return frame;
}
