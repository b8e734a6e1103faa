// The controls of the digital panels and how they sit in their frames.
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "forms/form_support.h"
#include "panels/dio_panel.h"
#include "panels/panel_support.h"

using form_support::fixedFont;
using form_support::indexed;
using form_support::twoDigits;

namespace {

// Channel options are laid out in rows of this many, so the 7723's 32 options fill four rows, the
// 7729's 16 two and the 7727's 8 one.
constexpr int kChannelOptionsPerRow = 8;
constexpr int kScrollWidth = 130;

QLabel* centred(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// "OnTime :" [value] "ms" [bar]
QScrollBar* timeRow(QGridLayout* grid, int row, const QString& caption, QLabel*& value, const char* valueName,
                    const QString& initial, int minimum, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  value = new QLabel(initial, parent);
  value->setObjectName(QLatin1String(valueName));
  value->setFont(fixedFont());
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Room for four digits keeps the bars from shifting as a value grows from one digit to three.
  // The width is taken from the label's own font metrics, so the fixed font has to be set before
  // this line.
  value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
  auto* bar = new QScrollBar(Qt::Horizontal, parent);
  bar->setObjectName(indexed("ScrollPwmTime", row));
  // The upper end of 255 is the largest time that fits the std::uint8_t arguments of writeRatio.
  // The caller picks the lower end: 0 for the on-time, 1 for the off-time.
  bar->setRange(minimum, 255);
  bar->setPageStep(5);
  bar->setSingleStep(1);
  bar->setValue(minimum);
  bar->setMinimumWidth(kScrollWidth);
  grid->addWidget(label, row, 0);
  grid->addWidget(value, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("ms"), parent), row, 2);
  grid->addWidget(bar, row, 3);
  return bar;
}

}  // namespace

// Creates the frames and buttons and fills the member pointers that the handlers use. It has to
// run before the first addButton call, which relies on buttons_ already holding BtnDemo and
// BtnReset_.
void DioPanel::buildControls() {
  auto* top = new QHBoxLayout(this);
  top->setContentsMargins(8, 8, 8, 8);
  top->addWidget(buildOutputFrame(), 0, Qt::AlignTop);

  auto* right = new QVBoxLayout;
  right->addWidget(buildPwmFrame());
  right->addStretch(1);
  buttons_ = new QVBoxLayout;
  BtnDemo = form_support::button(this, "BtnDemo", QLatin1String(model_.demoText));
  connect(BtnDemo, &QPushButton::clicked, this, &DioPanel::BtnDemo_Click);
  BtnReset_ = form_support::button(this, "BtnReset", QStringLiteral("Reset"));
  connect(BtnReset_, &QPushButton::clicked, this, &DioPanel::BtnReset_Click);
  buttons_->addWidget(BtnDemo);
  buttons_->addWidget(BtnReset_);
  right->addLayout(buttons_);
  top->addLayout(right);
}

// The last two entries are BtnDemo and BtnReset_, so inserting at count - 2 lands just above
// BtnDemo. The first added button goes to index 0 (2 - 2) and the next to index 1 (3 - 2), which
// keeps them in the order of the calls.
void DioPanel::addButton(QPushButton* button) { buttons_->insertWidget(buttons_->count() - 2, button); }

QGroupBox* DioPanel::buildOutputFrame() {
  auto* frame = new QGroupBox(QLatin1String(model_.outputFrameCaption), this);
  frame->setObjectName(QStringLiteral("FraDio"));
  auto* grid = new QGridLayout(frame);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(1);
  // Rounds up, so a partly filled last column still gets its headings: 48 channels at 16 rows give
  // 3 column pairs, 16 at 8 give 2.
  const int columns = (model_.channels + model_.rowsPerColumn - 1) / model_.rowsPerColumn;
  for (int c = 0; c < columns; ++c) {
    grid->addWidget(centred(QStringLiteral("OUT"), frame), 0, 3 * c);
    grid->addWidget(centred(QStringLiteral("IN"), frame), 0, 3 * c + 1);
    // Each pair takes three grid columns: outputs, inputs and a 12-pixel gap. The last pair gets
    // no gap.
    if (c + 1 < columns) grid->setColumnMinimumWidth(3 * c + 2, 12);
  }
  for (int i = 0; i < model_.channels; ++i) {
    // Row 0 holds the headings, hence the 1. Channel 37 of the 7723 lands in row 1 + 37 % 16 = 6
    // and column 3 * (37 / 16) = 6, with its input box in column 7.
    const int row = 1 + i % model_.rowsPerColumn;
    const int column = 3 * (i / model_.rowsPerColumn);
    auto* out = new QCheckBox(twoDigits(i), frame);
    out->setObjectName(indexed("ChkDioOut", i));
    out->setFont(fixedFont());
    // The clicked signal comes from the user and not from setChecked, so refreshing the boxes from
    // the module's state sends nothing back. Code that unchecks a box and wants the output sent
    // has to call ChkDioOut_Click itself, as Frm7723::BtnPwmDemo_Click does.
    connect(out, &QCheckBox::clicked, this, [this, i] { ChkDioOut_Click(i); });
    auto* in = new QCheckBox(frame);
    in->setObjectName(indexed("ChkDioIn", i));
    in->setEnabled(false);
    grid->addWidget(out, row, column);
    grid->addWidget(in, row, column + 1, Qt::AlignCenter);
    // Appended in channel order, so the position in both vectors is the channel number.
    ChkDioOut.push_back(out);
    ChkDioIn.push_back(in);
  }
  return frame;
}

QGroupBox* DioPanel::buildPwmFrame() {
  auto* frame = new QGroupBox(QStringLiteral("PWM Control"), this);
  frame->setObjectName(QStringLiteral("FraPwm"));
  auto* layout = new QVBoxLayout(frame);

  auto* times = new QGridLayout;
  ScrollPwmTime[0] = timeRow(times, 0, QStringLiteral("OnTime :"), LblOnTime, "LblOnTime", QStringLiteral("0"), 0, frame);
  ScrollPwmTime[1] = timeRow(times, 1, QStringLiteral("OffTime :"), LblOffTime, "LblOffTime", QStringLiteral("2"), 1, frame);
  for (QScrollBar* bar : ScrollPwmTime) {
    // valueChanged fires for every step, whatever caused it. While the slider is held down the
    // step goes to ScrollPwmTime_Scroll; arrow keys, page steps and setValue go straight to
    // ScrollPwmTime_Change.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] {
      if (bar->isSliderDown()) {
        ScrollPwmTime_Scroll();
      } else {
        ScrollPwmTime_Change();
      }
    });
    // A drag sends its ratio once, when it ends.
    const int index = bar == ScrollPwmTime[0] ? 0 : 1;
    // The value at the press is kept so that the release can tell whether the drag changed
    // anything. A slider let go where it was picked up does not call ScrollPwmTime_Change.
    connect(bar, &QScrollBar::sliderPressed, this, [this, bar, index] { valueAtPress_[static_cast<std::size_t>(index)] = bar->value(); });
    connect(bar, &QScrollBar::sliderReleased, this, [this, bar, index] {
      if (bar->value() != valueAtPress_[static_cast<std::size_t>(index)]) ScrollPwmTime_Change();
    });
  }
  layout->addLayout(times);

  auto* lower = new QHBoxLayout;
  auto* channel = new QGroupBox(QStringLiteral("Channel"), frame);
  channel->setObjectName(QStringLiteral("FraPwmChan"));
  auto* options = new QGridLayout(channel);
  options->setHorizontalSpacing(4);
  options->setVerticalSpacing(0);
  // One option for each channel that can be PWM-capable at most, since the firmware that may lower
  // pwmChannelCount() is not known while the controls are built. Number and option take two grid
  // rows: channel 13 has its number in row 2 and its option in row 3, both in column 5.
  for (int k = 0; k < model_.pwmChannels; ++k) {
    const int row = 2 * (k / kChannelOptionsPerRow);
    const int column = k % kChannelOptionsPerRow;
    options->addWidget(centred(QString::number(k), channel), row, column);
    auto* option = new QRadioButton(channel);
    option->setObjectName(indexed("OptPwmChan", k));
    connect(option, &QRadioButton::clicked, this, [this, k] { OptPwmChan_Click(k); });
    options->addWidget(option, row + 1, column, Qt::AlignCenter);
    OptPwmChan.push_back(option);
  }
  lower->addWidget(channel);

  // Radio buttons with the same parent exclude each other, so the modes need a group box apart
  // from the channels; otherwise picking a mode would deselect the channel.
  auto* mode = new QGroupBox(QStringLiteral("Mode"), frame);
  mode->setObjectName(QStringLiteral("FraPwmMode"));
  auto* modes = new QVBoxLayout(mode);
  const QString texts[2] = {QLatin1String(model_.normalModeText), QStringLiteral("PWM")};
  for (int k = 0; k < 2; ++k) {
    auto* option = new QRadioButton(texts[k], mode);
    option->setObjectName(indexed("OptPwmMode", k));
    connect(option, &QRadioButton::clicked, this, [this, k] { OptPwmMode_Click(k); });
    modes->addWidget(option);
    OptPwmMode[static_cast<std::size_t>(k)] = option;
  }
  // Checking by program does not emit clicked, so this starting state sends no mode to the module.
  OptPwmMode[0]->setChecked(true);
  modes->addStretch(1);
  lower->addWidget(mode, 0, Qt::AlignTop);
  layout->addLayout(lower);
  return frame;
}
