// The picture of the MM and the controls around it.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "forms/click_label.h"
#include "forms/colours.h"
#include "forms/form_support.h"
#include "shell/frm7705.h"

using form_support::fixedFont;
using form_support::indexed;
using form_support::twoDigits;

namespace {

// Geometry of the picture, in pixels.
constexpr int kPicX = 84, kPicY = 8, kPicW = 176, kPicH = 332;
// Rows are 24 pixels apart and labels 20 high, which leaves 4 pixels between neighbours.
constexpr int kRowY = 10, kRowStep = 24, kLabelH = 20;
// The columns are symmetric in the picture: the left ports start 12 pixels from its left edge, and
// the right ones end at 132 + 32 = 164, 12 short of its width of 176.
constexpr int kPortW = 32, kLeftPortX = 12, kRightPortX = 132, kLetterX = 72;
constexpr int kTypeW = 52, kTypeGap = 28;
constexpr int kCableH = 5;
// Ports below kRows form the left column and the others the right one, so p % kRows is a port's
// row on either side.
constexpr int kRows = 8;

// Shared by the clickable labels and the plain interlock labels. Label needs a (text, parent)
// constructor and the frame and alignment setters of QLabel. The parent owns the new label, and
// the geometry is relative to that parent.
template <typename Label>
Label* boxLabel(QWidget* parent, const QString& name, const QString& text, QRect where) {
  auto* label = new Label(text, parent);
  label->setObjectName(name);
  label->setFrameShape(QFrame::Box);
  label->setAlignment(Qt::AlignCenter);
  label->setGeometry(where);
  return label;
}

// Starts from the label's own font, so only the weight changes and the family and size stay as
// inherited.
QLabel* whiteText(QWidget* parent, const QString& text, QRect where, bool bold) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(bold);
  label->setFont(font);
  label->setAlignment(Qt::AlignCenter);
  colours::paint(label, colours::blue, colours::white);
  label->setGeometry(where);
  return label;
}

// The line is a frame 2 pixels high with both colours white. It is inset by 8 pixels on each side,
// which makes it 160 wide in the 176 pixel picture.
void whiteLine(QWidget* parent, int y) {
  auto* line = new QFrame(parent);
  colours::paint(line, colours::white, colours::white);
  line->setGeometry(8, y, kPicW - 16, 2);
}

}  // namespace

// Fills the picture from top to bottom: port rows, COM ports, interlocks. Each block takes its top
// from the one above, so a change to the row constants moves everything below it, while the
// picture's height kPicH is fixed and has to be kept in step by hand. The labels are children of
// Pic7705 and use its coordinates; buildControls has to add kPicX and kPicY to reach the same
// places.
void Frm7705::buildPicture() {
  Pic7705 = new ClickLabel(this);
  Pic7705->setObjectName(QStringLiteral("Pic7705"));
  Pic7705->setGeometry(kPicX, kPicY, kPicW, kPicH);
  colours::paint(Pic7705, colours::blue, colours::white);
  connect(Pic7705, &ClickLabel::mouseReleased, this, &Frm7705::Pic7705_MouseUp);

  static const char* const kLetters[kRows] = {"I", "O", "M", "P", "O", "R", "T", "S"};
  for (int row = 0; row < kRows; ++row)
    whiteText(Pic7705, QLatin1String(kLetters[row]), QRect(kLetterX, kRowY + row * kRowStep, kPortW, kLabelH), true);

  for (int p = 0; p < kPorts; ++p) {
    const bool right = p >= kRows;
    // Port 10, for example, is in the right column in row 2, at y = 10 + 2 * 24 = 58.
    const int y = kRowY + (p % kRows) * kRowStep;
    auto* port = boxLabel<ClickLabel>(Pic7705, indexed("LblIomPort", p), twoDigits(p),
                                      QRect(right ? kRightPortX : kLeftPortX, y, kPortW, kLabelH));
    port->setFont(fixedFont());
    colours::paint(port, colours::black, colours::white);
    // The label's signal carries only the mouse button, so the lambda adds the port number. p is
    // captured by value because the loop variable is gone when the click comes.
    connect(port, &ClickLabel::mouseReleased, this, [this, p](Qt::MouseButton b) { LblIomPort_MouseUp(p, b); });
    LblIomPort[static_cast<std::size_t>(p)] = port;
  }

  // 10 + 8 * 24 + 12 = 214; the dividing line lies 8 pixels above, at 206.
  const int comTop = kRowY + kRows * kRowStep + 12;
  whiteLine(Pic7705, comTop - 8);
  for (int c = 1; c <= kComPorts; ++c) {
    const bool right = c > 2;
    // COM1 and COM2 stand one above the other on the left, COM3 and COM4 on the right: c = 3 gives
    // x = 100 and row (3 - 1) % 2 = 0.
    const QRect where(right ? 100 : 24, comTop + ((c - 1) % 2) * kRowStep, 52, kLabelH);
    auto* com = boxLabel<ClickLabel>(Pic7705, indexed("LblComPort", c), QStringLiteral("COM%1").arg(c), where);
    colours::paint(com, colours::lightGrey, colours::black);
    connect(com, &ClickLabel::clicked, this, [this, c] { LblComPort_Click(c); });
    // COM ports count from 1 in captions, object names and the click handler, but from 0 in the
    // array.
    LblComPort[static_cast<std::size_t>(c - 1)] = com;
  }

  // 214 + 2 * 24 + 8 = 270. The interlock boxes then span 300 to 320, inside the picture's height
  // of 332.
  const int interlockTop = comTop + 2 * kRowStep + 8;
  whiteLine(Pic7705, interlockTop);
  whiteText(Pic7705, QStringLiteral("Interlock"), QRect(8, interlockTop + 6, kPicW - 16, kLabelH), false);
  for (int k = 0; k < kInterlocks; ++k) {
    // Input 4 leftmost, input 0 rightmost.
    const int x = 18 + (kInterlocks - 1 - k) * 30;
    // With a step of 30, input 4 gets x = 18 and input 0 gets x = 18 + 4 * 30 = 138.
    auto* lock = boxLabel<QLabel>(Pic7705, indexed("LblInterlock", k), QString::number(k),
                                  QRect(x, interlockTop + 30, 22, kLabelH));
    colours::paint(lock, colours::lightGrey, colours::black);
    LblInterlock[static_cast<std::size_t>(k)] = lock;
  }
}

// Places the IOM type labels and cables beside the picture and the remaining controls below it.
// These are children of the form or of its group boxes, not of the picture. Qt stacks later
// siblings on top, so the picture has to be built first, or it would cover the cable ends that
// reach over its edge.
void Frm7705::buildControls() {
  for (int p = 0; p < kPorts; ++p) {
    const bool right = p >= kRows;
    // Adding the picture's offset puts the type label level with its port label, which uses
    // picture coordinates.
    const int y = kPicY + kRowY + (p % kRows) * kRowStep;
    // The left labels start at 84 - 28 - 52 = 4, the right ones at 84 + 176 + 28 = 288.
    const int typeX = right ? kPicX + kPicW + kTypeGap : kPicX - kTypeGap - kTypeW;
    auto* type = boxLabel<ClickLabel>(this, indexed("LblIomType", p), QString(), QRect(typeX, y, kTypeW, kLabelH));
    colours::paint(type, colours::buttonFace(), colours::black);
    // Type label and cable start hidden, and the label has no text yet.
    type->hide();
    connect(type, &ClickLabel::mousePressed, this, [this, p](Qt::MouseButton b) { LblIomType_MouseDown(p, b); });
    connect(type, &ClickLabel::mouseReleased, this, [this, p](Qt::MouseButton b) { LblIomType_MouseUp(p, b); });
    LblIomType[static_cast<std::size_t>(p)] = type;

    // The cable runs from the type label over the picture's edge to the port label.
    const int cableLeft = right ? kPicX + kRightPortX + kPortW : typeX + kTypeW;
    // Both sides give a cable 40 pixels long, 56 to 96 on the left and 248 to 288 on the right, of
    // which 12 pixels lie over the picture.
    const int cableRight = right ? typeX : kPicX + kLeftPortX;
    auto* cable = new QFrame(this);
    cable->setObjectName(indexed("Cable", p));
    colours::paint(cable, colours::red, colours::red);
    // (20 - 5) / 2 = 7 pixels down, which centres the cable on the label's height.
    cable->setGeometry(cableLeft, y + (kLabelH - kCableH) / 2, cableRight - cableLeft, kCableH);
    cable->hide();
    Cable[static_cast<std::size_t>(p)] = cable;
  }

  const int top = kPicY + kPicH + 8;
  auto* versionFrame = new QGroupBox(QStringLiteral("Vers."), this);
  versionFrame->setGeometry(8, top, 76, 52);
  LblVersion = new QLabel(versionFrame);
  LblVersion->setObjectName(QStringLiteral("LblVersion"));
  LblVersion->setFont(fixedFont());
  LblVersion->setAlignment(Qt::AlignCenter);
  LblVersion->setGeometry(6, 22, 64, 22);

  auto* timeoutFrame = new QGroupBox(QStringLiteral("Network Timeout (seconds)"), this);
  timeoutFrame->setGeometry(92, top, 252, 52);
  ScrNetworkTimeout = new QScrollBar(Qt::Horizontal, timeoutFrame);
  ScrNetworkTimeout->setObjectName(QStringLiteral("ScrNetworkTimeout"));
  ScrNetworkTimeout->setRange(0, 255);
  ScrNetworkTimeout->setPageStep(10);
  ScrNetworkTimeout->setSingleStep(1);
  // The value is set before the signal is connected, so the handler does not run here, while
  // LblNetworkTimeout is still null. That is why the label below gets its starting text directly:
  // the bar counts tenths of a second, and 100 reads as 10.0.
  ScrNetworkTimeout->setValue(100);
  // A drag sends one watchdog when it ends, not one per step.
  ScrNetworkTimeout->setTracking(false);
  ScrNetworkTimeout->setGeometry(8, 24, 176, 18);
  connect(ScrNetworkTimeout, &QScrollBar::valueChanged, this, &Frm7705::ScrNetworkTimeout_Change);
  LblNetworkTimeout = new QLabel(QStringLiteral("10.0"), timeoutFrame);
  LblNetworkTimeout->setObjectName(QStringLiteral("LblNetworkTimeout"));
  LblNetworkTimeout->setAlignment(Qt::AlignCenter);
  LblNetworkTimeout->setFrameShape(QFrame::Box);
  LblNetworkTimeout->setGeometry(192, 22, 52, 22);

  BtnReset = form_support::button(this, "BtnReset", QStringLiteral("Reset"));
  BtnReset->setGeometry(8, top + 60, 76, 28);
  connect(BtnReset, &QPushButton::clicked, this, &Frm7705::BtnReset_Click);

  LblNoAnswer = new QLabel(QStringLiteral("No answer"), this);
  LblNoAnswer->setObjectName(QStringLiteral("LblNoAnswer"));
  LblNoAnswer->setFrameShape(QFrame::Box);
  LblNoAnswer->setAlignment(Qt::AlignCenter);
  colours::paint(LblNoAnswer, colours::red, colours::white);
  // Shares its row with the reset button, and ends at 92 + 252 = 344 like the time-out frame above
  // it.
  LblNoAnswer->setGeometry(92, top + 60, 252, 28);
  LblNoAnswer->hide();

  // Width 84 + 176 + 28 + 52 + 8 = 348 leaves 8 pixels right of the type labels. The lowest row
  // ends at top + 88, so top + 96 leaves 8 below it as well.
  setFixedSize(kPicX + kPicW + kTypeGap + kTypeW + 8, top + 96);
}
