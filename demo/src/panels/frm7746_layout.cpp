// The controls of the 7746 panel: frame "ADC" with one row per channel,
// the lost-sample count, frame "Calibration" and the reset button.
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/form_support.h"
#include "panels/frm7746.h"
#include "panels/frm7746_tables.h"

using form_support::indexed;

namespace {

// The values double as grid column numbers: kRowLabel is column 0 and kExcitation column 9. Their
// order is the order on screen, so a new entry in the middle moves the later columns to the right,
// captions and controls together.
enum Column { kRowLabel, kActual, kAverage, kVariation, kSample, kZero, kScale, kTare, kOversample, kExcitation };

// The fixed-pitch font makes a width measured by textWidth hold for other text with as many
// characters. The parent owns the box; the caller still has to place it in a layout.
QLineEdit* readOnlyBox(QWidget* parent, const QString& name, int width) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  box->setFont(form_support::fixedFont());
  box->setFixedWidth(width);
  return box;
}

// Room for text in a box of the fixed-pitch font.
int textWidth(const QWidget& parent, const char* text) {
  // Measures with the font that readOnlyBox sets, so the two must stay in step. The 12 pixels on
  // top leave room between the text and the edge of the box.
  return QFontMetrics(form_support::fixedFont(), &parent).horizontalAdvance(QLatin1String(text)) + 12;
}

QPushButton* stepButton(QWidget* parent, const char* name, int channel, const char* caption, const char* hint) {
  auto* button = new QPushButton(QLatin1String(caption), parent);
  button->setObjectName(indexed(name, channel));
  button->setToolTip(QLatin1String(hint));
  // Measured from ">0<" whatever the caption is, so that the zero, scale and tare buttons come out
  // equally wide.
  button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral(">0<")) + 16);
  return button;
}

// Takes any table whose entries have a text member and adds them in table order, so a list
// position is also the table index: position 2 of kExcitation is "3V", which
// kInitialExcitationIndex counts on. Sorting the list or leaving an entry out would break that
// match.
template <typename Table>
QComboBox* dropDown(QWidget* parent, const QString& name, const Table& table) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  for (const auto& entry : table) list->addItem(QLatin1String(entry.text));
  return list;
}

}  // namespace

// Creates the controls and fills the member pointers, which are null until then; code that touches
// a box, list or button has to run after it.
void Frm7746::buildControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(8, 8, 8, 8);
  top->addWidget(buildAdcFrame());

  auto* bottom = new QHBoxLayout;
  auto* lostCaption = new QLabel(QStringLiteral("Samples Lost"), this);
  // Six characters hold any value of the 16-bit LostSamples, the longest being "-32768".
  txtLostSamples = readOnlyBox(this, QStringLiteral("txtLostSamples"), textWidth(*this, "000000"));
  txtLostSamples->setText(QStringLiteral("0"));
  lostCaption->setBuddy(txtLostSamples);
  bottom->addWidget(lostCaption);
  bottom->addWidget(txtLostSamples);
  // The stretch takes up the spare width, keeping the count at the left edge and the calibration
  // frame and reset button at the right.
  bottom->addStretch(1);
  bottom->addWidget(buildCalibrationFrame());
  BtnReset_ = form_support::button(this, "BtnReset", QStringLiteral("&Reset"));
  connect(BtnReset_, &QPushButton::clicked, this, &Frm7746::BtnReset_Click);
  bottom->addWidget(BtnReset_, 0, Qt::AlignBottom);
  // The row was created without a parent; adding it here makes it a child of the top layout, which
  // then deletes it.
  top->addLayout(bottom);
}

// Row 0 of the grid holds the captions and the channels follow below, one row each, filled by
// addChannelRow.
QGroupBox* Frm7746::buildAdcFrame() {
  auto* frame = new QGroupBox(QStringLiteral("ADC"), this);
  frame->setObjectName(QStringLiteral("FraAdc"));
  // Creating the grid on the frame installs it there, and addChannelRow depends on this: it gets
  // the parent for its controls from the grid's parentWidget().
  auto* grid = new QGridLayout(frame);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  // Each caption carries its own column, so the order in this array does not matter. The row
  // label's column has no caption, which leaves nine of the ten columns.
  const std::array<std::pair<Column, const char*>, 9> captions{{{kActual, "Actual"},
                                                                {kAverage, "Average"},
                                                                {kVariation, "Variation, ppm"},
                                                                {kSample, "Sample"},
                                                                {kZero, "Zero"},
                                                                {kScale, "Scale"},
                                                                {kTare, "Tare"},
                                                                {kOversample, "Oversample"},
                                                                {kExcitation, "Excitation"}}};
  for (const auto& [column, text] : captions)
    grid->addWidget(new QLabel(QLatin1String(text), frame), 0, column, Qt::AlignHCenter);
  for (int channel = 0; channel < kChannels; ++channel) addChannelRow(*grid, channel);
  return frame;
}

void Frm7746::addChannelRow(QGridLayout& grid, int channel) {
  QWidget* frame = grid.parentWidget();
  const auto i = static_cast<std::size_t>(channel);
  // Row 0 belongs to the captions, so channel 0 sits in row 1 and channel 3 in row 4.
  const int row = channel + 1;
  grid.addWidget(new QLabel(QString::number(channel), frame), row, kRowLabel);

  // Twelve characters: a sign, four digits, the point and six decimals.
  const int valueWidth = textWidth(*frame, "-0000.000000");
  txtActual[i] = readOnlyBox(frame, indexed("txtActual", channel), valueWidth);
  txtAverage[i] = readOnlyBox(frame, indexed("txtAverage", channel), valueWidth);
  txtVariation[i] = readOnlyBox(frame, indexed("txtVariation", channel), textWidth(*frame, "000000.000 : 0000000"));
  txtSample[i] = readOnlyBox(frame, indexed("txtSample", channel), textWidth(*frame, "0000000"));
  grid.addWidget(txtActual[i], row, kActual);
  grid.addWidget(txtAverage[i], row, kAverage);
  grid.addWidget(txtVariation[i], row, kVariation);
  grid.addWidget(txtSample[i], row, kSample);

  btnZero[i] = stepButton(frame, "btnZero", channel, ">0<", "Zero");
  btnScale[i] = stepButton(frame, "btnScale", channel, ">S<", "Scale");
  btnTare[i] = stepButton(frame, "btnTare", channel, ">T<", "Tare");
  // The lambdas capture the channel by value because it is gone when the button is clicked.
  // Connecting the slot directly would pass the signal's checked flag as the index, which is false
  // for these buttons, so that all rows would act on channel 0.
  connect(btnZero[i], &QPushButton::clicked, this, [this, channel] { btnZero_Click(channel); });
  connect(btnScale[i], &QPushButton::clicked, this, [this, channel] { btnScale_Click(channel); });
  connect(btnTare[i], &QPushButton::clicked, this, [this, channel] { btnTare_Click(channel); });
  grid.addWidget(btnZero[i], row, kZero);
  grid.addWidget(btnScale[i], row, kScale);
  grid.addWidget(btnTare[i], row, kTare);

  cmbMode[i] = dropDown(frame, indexed("cmbMode", channel), frm7746_tables::kOversampling);
  cmbVoltage[i] = dropDown(frame, indexed("cmbVoltage", channel), frm7746_tables::kExcitation);
  // A pick from the list (by mouse or keys) is the click; load selects in code
  // and calls the handlers itself.
  connect(cmbMode[i], &QComboBox::activated, this, [this, channel] { cmbMode_Click(channel); });
  connect(cmbVoltage[i], &QComboBox::activated, this, [this, channel] { cmbVoltage_Click(channel); });
  grid.addWidget(cmbMode[i], row, kOversample);
  grid.addWidget(cmbVoltage[i], row, kExcitation);
}

// These three buttons work on the module as a whole, so their slots take no channel and are
// connected without a lambda.
QGroupBox* Frm7746::buildCalibrationFrame() {
  auto* frame = new QGroupBox(QStringLiteral("Calibration"), this);
  frame->setObjectName(QStringLiteral("FraCalibration"));
  auto* row = new QHBoxLayout(frame);
  btnCalSave = form_support::button(frame, "btnCalSave", QStringLiteral("Save"));
  btnCalRestore = form_support::button(frame, "btnCalRestore", QStringLiteral("Restore"));
  btnCalDefault = form_support::button(frame, "btnCalDefault", QStringLiteral("Set Default"));
  connect(btnCalSave, &QPushButton::clicked, this, &Frm7746::btnCalSave_Click);
  connect(btnCalRestore, &QPushButton::clicked, this, &Frm7746::btnCalRestore_Click);
  connect(btnCalDefault, &QPushButton::clicked, this, &Frm7746::btnCalDefault_Click);
  row->addWidget(btnCalSave);
  row->addWidget(btnCalRestore);
  row->addWidget(btnCalDefault);
  return frame;
}
