// The controls of a COM terminal: the configuration frame on the left, the
// port controls and status labels on the right, the text box below.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "forms/click_label.h"
#include "forms/colours.h"
#include "forms/form_support.h"
#include "shell/frm_com_port.h"
#include "shell/frm_com_port_controls.h"

using form_support::fixedFont;

namespace {

constexpr int kTextWidth = 460, kTextHeight = 220;

// The tick is set before the caller can connect anything, so the starting state triggers no slot.
QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption, bool ticked) {
  auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
  box->setObjectName(QLatin1String(name));
  box->setChecked(ticked);
  return box;
}

// By status bit, from bit 0. The row shows bit 7 leftmost: REJ, three unnamed
// bits, FRM, PAR, OVR, OPN.
constexpr std::array<const char*, FrmComPort::kStatusLabels> kStatusTexts{"OPN", "OVR", "PAR", "FRM",
                                                                          "-",   "-",   "-",   "REJ"};

}  // namespace

// Adds one row to the grid of FrmConfig, caption in column 0 and list in column 1. The cast is
// unchecked: FrmConfig must already have its QGridLayout when this is called.
QComboBox* FrmComPort::addList(const char* name, const char* caption, int row) {
  auto* grid = static_cast<QGridLayout*>(FrmConfig->layout());
  auto* box = new QComboBox(FrmConfig);
  box->setObjectName(QLatin1String(name));
  auto* label = new QLabel(QString::fromLatin1(caption), FrmConfig);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(label, row, 0);
  grid->addWidget(box, row, 1);
  return box;
}

// Creates the controls first, then arranges them in nested layouts. It runs from the constructor,
// before a link is attached, so nothing in it may cause a driver call.
void FrmComPort::buildControls() {
  FrmConfig = new QGroupBox(QStringLiteral("Configuration"), this);
  FrmConfig->setObjectName(QStringLiteral("FrmConfig"));
  // Passing the frame as parent installs the grid as its layout, which is where addList looks for
  // it.
  auto* configGrid = new QGridLayout(FrmConfig);
  ComboPhy = addList("ComboPhy", "Phy :", 0);
  ComboBaudRate = addList("ComboBaudRate", "Baud :", 1);
  ComboParity = addList("ComboParity", "Parity :", 2);
  ComboData = addList("ComboData", "Data :", 3);
  ComboStop = addList("ComboStop", "Stop :", 4);
  ChkFlow = checkBox(FrmConfig, "ChkFlow", "Xon/Xoff", false);
  // Row 5 follows the five lists in rows 0 to 4.
  configGrid->addWidget(ChkFlow, 5, 1, Qt::AlignLeft);

  auto* led = new QGroupBox(QStringLiteral("Light LED"), FrmConfig);
  led->setObjectName(QStringLiteral("FrmLightLed"));
  auto* ledRow = new QHBoxLayout(led);
  // With Snd and Rcv ticked and Err not, the LED byte sent on opening is 8 + 4 = 12.
  ChkXmt = checkBox(led, "ChkXmt", "Snd", true);
  ChkRcv = checkBox(led, "ChkRcv", "Rcv", true);
  ChkErr = checkBox(led, "ChkErr", "Err", false);
  for (QCheckBox* box : {ChkXmt, ChkRcv, ChkErr}) ledRow->addWidget(box);
  ledRow->addStretch();
  // Spans both columns, as the group has no caption in column 0.
  configGrid->addWidget(led, 6, 0, 1, 2);

  ChkOpen = checkBox(this, "ChkOpen", "Open", false);
  ChkEcho = checkBox(this, "ChkEcho", "Echo", true);
  BtnBreak = new HoldButton(QStringLiteral("Break"), this);
  BtnBreak->setObjectName(QStringLiteral("BtnBreak"));
  BtnBurst = form_support::button(this, "BtnBurst", QStringLiteral("Burst"));
  // The programme unticks "Open" too (the port closed under the terminal); both run the same path.
  connect(ChkOpen, &QCheckBox::toggled, this, &FrmComPort::ChkOpen_Click);
  connect(BtnBurst, &QPushButton::clicked, this, &FrmComPort::BtnBurst_Click);
  // Mouse and keyboard have separate signals, but both pairs end in the same startBreak and
  // endBreak.
  connect(BtnBreak, &HoldButton::mouseDown, this, &FrmComPort::BtnBreak_MouseDown);
  connect(BtnBreak, &HoldButton::mouseUp, this, &FrmComPort::BtnBreak_MouseUp);
  connect(BtnBreak, &HoldButton::keyDown, this, &FrmComPort::BtnBreak_KeyDown);
  connect(BtnBreak, &HoldButton::keyUp, this, &FrmComPort::BtnBreak_KeyUp);

  auto* status = new QGroupBox(QStringLiteral("Status"), this);
  status->setObjectName(QStringLiteral("FrmStatus"));
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setSpacing(2);
  // Counts down because the layout fills from the left: bit 7 is added first and stands leftmost.
  // The array is still indexed by bit number, which ShowStatus relies on.
  for (int i = kStatusLabels - 1; i >= 0; --i) {
    auto* label = new ClickLabel(QString::fromLatin1(kStatusTexts[static_cast<std::size_t>(i)]), status);
    label->setObjectName(form_support::indexed("LblStatus", i));
    label->setFrameShape(QFrame::Box);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(fixedFont());
    // Every label is at least as wide as "REJ" needs, so the ones showing "-" do not shrink. The
    // font has to be set before it is measured.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("REJ")) + 8);
    colours::paint(label, colours::white, colours::black);
    // No index is passed: a click on any of the labels clears the port's flags in one call.
    connect(label, &ClickLabel::clicked, this, &FrmComPort::LblStatus_Click);
    statusRow->addWidget(label);
    LblStatus[static_cast<std::size_t>(i)] = label;
  }

  auto* portColumn = new QVBoxLayout;
  auto* checks = new QHBoxLayout;
  checks->addWidget(ChkOpen);
  checks->addWidget(ChkEcho);
  checks->addStretch();  // a check box is only as wide as its caption
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnBreak);
  buttons->addWidget(BtnBurst);
  portColumn->addLayout(checks);
  portColumn->addLayout(buttons);
  portColumn->addWidget(status);
  // Takes up the spare height, so the controls stay at the top beside the taller configuration
  // frame.
  portColumn->addStretch();

  TxtBox = new TerminalTextBox(this);
  TxtBox->setObjectName(QStringLiteral("TxtBox"));
  TxtBox->setFont(fixedFont());
  // A permanent scroll bar keeps the width for text the same when the received lines outgrow the
  // box.
  TxtBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TxtBox->setFixedSize(kTextWidth, kTextHeight);
  // The callback sends the characters and returns the state of ChkEcho; on false the box does not
  // insert them. Capturing this is sound because the text box is a child of the form and is
  // destroyed with it.
  TxtBox->onKeyPress = [this](const QString& typed) { return TxtBox_KeyPress(typed); };

  auto* top = new QHBoxLayout;
  top->addWidget(FrmConfig);
  top->addLayout(portColumn);
  auto* form = new QVBoxLayout(this);
  form->addLayout(top);
  form->addWidget(TxtBox);
  // Holds the form at the size its contents ask for; showEvent then fixes the surrounding frame to
  // match.
  form->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border

  // Has to stay last, as ShowStatus uses the status labels, the configuration frame, the text box
  // and both buttons.
  ShowStatus(0);  // the look of a closed port, before any call: the text box, Break and Burst disabled
}
