// The controls of the counter panel: the common control on top, then one
// frame per kind of control with a row caption on the left and a column per
// channel, the columns of all frames equally wide.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "forms/form_support.h"
#include "panels/frm7762.h"

using form_support::fixedFont;
using form_support::indexed;

namespace {

// The position in this list is the resolution code that ComboTimestampRes_Click sends, 0 for "1
// usec" up to 3 for "1 msec", so the order must not change.
constexpr const char* kTimestampResTexts[] = {"1 usec", "10 usec", "100 usec", "1 msec"};
// Column 0 is kept for the row captions; channel c stands in column 1 + c.
constexpr int kFirstChannelColumn = 1;
std::size_t at(int index) { return static_cast<std::size_t>(index); }

// Adding the first entry to an empty list selects it, which emits currentIndexChanged. Callers
// therefore connect their handlers after the list is filled.
QComboBox* list(QWidget* parent, const QString& name, std::span<const char* const> texts) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  for (const char* text : texts) combo->addItem(QLatin1String(text));
  return combo;
}

// Always uses column 0, the one buildControls measures as the caption column.
QLabel* rowCaption(QGridLayout* grid, int row, const char* text, QWidget* parent) {
  auto* label = new QLabel(QLatin1String(text), parent);
  grid->addWidget(label, row, 0);
  return label;
}

QLabel* countLabel(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(fixedFont());
  label->setFrameStyle(QFrame::Box | QFrame::Plain);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The label has no text until the first sweep, so its height is taken from the font. The fixed
  // font has to be set before this line for the metrics to fit.
  label->setMinimumHeight(label->fontMetrics().height() + 6);
  return label;
}

}  // namespace

// Works in two stages: it builds the frames, then measures their contents and gives the grids
// common column widths. The measuring has to come last, as it sees just the controls that exist by
// then.
void Frm7762::buildControls() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(8, 8, 8, 8);
  top->setSpacing(4);
  top->addWidget(buildCommonFrame());
  top->addWidget(buildModeFrame());
  top->addWidget(buildPreloadFrame());
  top->addWidget(buildCountsFrame());
  top->addWidget(buildPreloadTriggerFrame());
  top->addWidget(buildLatchTriggerFrame());
  BtnReset_ = form_support::button(this, "BtnReset", QStringLiteral("&Reset"));
  connect(BtnReset_, &QPushButton::clicked, this, &Frm7762::BtnReset_Click);
  top->addWidget(BtnReset_, 0, Qt::AlignRight);

  // Line the channel columns of every frame up.
  int captionWidth = 0;
  int columnWidth = 0;
  // Finds the frames through the parent tree, so a channel frame added above is lined up without
  // further code as long as it has a grid layout.
  const QList<QGroupBox*> frames = findChildren<QGroupBox*>();
  for (QGroupBox* frame : frames) {
    auto* grid = qobject_cast<QGridLayout*>(frame->layout());
    // The common control frame has a horizontal box layout, so the cast gives null and the frame
    // is left out.
    if (grid == nullptr) continue;
    for (int i = 0; i < grid->count(); ++i) {
      int row = 0, column = 0, rows = 0, columns = 0;
      // The position call fills in the spans too; just the column is used, to tell captions from
      // channel controls.
      grid->getItemPosition(i, &row, &column, &rows, &columns);
      const int width = grid->itemAt(i)->sizeHint().width();
      if (column == 0) {
        captionWidth = std::max(captionWidth, width);
      } else {
        columnWidth = std::max(columnWidth, width);
      }
    }
  }
  for (QGroupBox* frame : frames) {
    auto* grid = qobject_cast<QGridLayout*>(frame->layout());
    if (grid == nullptr) continue;
    grid->setColumnMinimumWidth(0, captionWidth);
    // A minimum as wide as the widest channel control found in any grid puts channel c at the same
    // place in all of them; a width taken per frame would let the columns drift apart.
    for (int c = 0; c < kChannels; ++c) grid->setColumnMinimumWidth(kFirstChannelColumn + c, columnWidth);
  }
}

// Returns the frame and hands its grid back through the reference, so callers can pass a null
// pointer in. The panel is the frame's parent, which is how buildControls finds it later.
QGroupBox* Frm7762::channelFrame(const QString& title, const char* name, QGridLayout*& grid) {
  auto* frame = new QGroupBox(title, this);
  frame->setObjectName(QLatin1String(name));
  grid = new QGridLayout(frame);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(2);
  grid->setContentsMargins(6, 4, 6, 4);
  return frame;
}

QGroupBox* Frm7762::buildCommonFrame() {
  auto* frame = new QGroupBox(QStringLiteral("Common Control"), this);
  frame->setObjectName(QStringLiteral("FraCommonControl"));
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(6, 4, 6, 4);
  row->addWidget(new QLabel(QStringLiteral("Gate time (msec) :"), frame));
  // This text stands only until Form_Load puts the first gate time in. It is set before the signal
  // is connected, so it does not run TxtGateTime_Change.
  TxtGateTime = new QLineEdit(QStringLiteral("1000"), frame);
  TxtGateTime->setObjectName(QStringLiteral("TxtGateTime"));
  TxtGateTime->setFont(fixedFont());
  TxtGateTime->setMaximumWidth(TxtGateTime->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
  connect(TxtGateTime, &QLineEdit::textChanged, this, &Frm7762::TxtGateTime_Change);
  row->addWidget(TxtGateTime);
  row->addSpacing(16);
  row->addWidget(new QLabel(QStringLiteral("Timestamp Res :"), frame));
  ComboTimestampRes = list(frame, QStringLiteral("ComboTimestampRes"), kTimestampResTexts);
  // The activated signal reports the user's picks, not changes made in code, and it also comes
  // when the current entry is picked again. Picking the same resolution once more therefore sends
  // a newly typed gate time.
  connect(ComboTimestampRes, &QComboBox::activated, this, &Frm7762::ComboTimestampRes_Click);
  row->addWidget(ComboTimestampRes);
  row->addStretch(1);
  return frame;
}

// Row 0 holds the channel headings, row 1 the application and row 2 + f the list of field f, with
// the captions and the lists using the same row formula.
QGroupBox* Frm7762::buildModeFrame() {
  QGridLayout* grid = nullptr;
  QGroupBox* frame = channelFrame(QStringLiteral("Mode"), "FraMode", grid);
  // The texts are gathered in the order of the enumeration, so a list position is the Application
  // value that ComboEnumMode_Click casts it to.
  std::array<const char*, counter_mode::kApplications> applications{};
  for (int a = 0; a < counter_mode::kApplications; ++a)
    applications[at(a)] = counter_mode::applicationText(static_cast<counter_mode::Application>(a));

  rowCaption(grid, 1, "Application :", frame);
  for (int f = 0; f < counter_mode::kFields; ++f)
    rowCaption(grid, 2 + f, counter_mode::info(static_cast<counter_mode::Field>(f)).caption, frame);
  for (int c = 0; c < kChannels; ++c) {
    Channel& ch = ch_[at(c)];
    const int column = kFirstChannelColumn + c;
    auto* heading = new QLabel(QStringLiteral("Ch %1").arg(c), frame);
    heading->setAlignment(Qt::AlignCenter);
    grid->addWidget(heading, 0, column);

    ch.ComboEnumMode = list(frame, indexed("ComboEnumMode", c), applications);
    ch.ComboEnumMode->setCurrentIndex(-1);  // chosen at load
    // Uses currentIndexChanged and not activated, because selectApplication changes the list in
    // code and relies on the handler to apply and send the mode.
    connect(ch.ComboEnumMode, &QComboBox::currentIndexChanged, this, [this, c] { ComboEnumMode_Click(c); });
    grid->addWidget(ch.ComboEnumMode, 1, column);

    for (int f = 0; f < counter_mode::kFields; ++f) {
      const auto field = static_cast<counter_mode::Field>(f);
      const counter_mode::FieldInfo& info = counter_mode::info(field);
      // The position in the list is the field's value in the mode word, so the texts have to stay
      // in the order of those values.
      QComboBox* combo = list(frame, indexed(info.listName, c), info.texts);
      // A hidden list keeps its place, so the rows stay where they are.
      QSizePolicy policy = combo->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      combo->setSizePolicy(policy);
      // The preload usage goes out with the next mode sent for the channel.
      if (field != counter_mode::PreloadMode)
        connect(combo, &QComboBox::activated, this, [this, c] { ComboField_Click(c); });
      grid->addWidget(combo, 2 + f, column);
      // Stored under the field's number, which is how shownValues, ShowMode and ShowApplication
      // look the lists up.
      ch.fields[at(f)] = combo;
    }
  }
  return frame;
}

QGroupBox* Frm7762::buildPreloadFrame() {
  QGridLayout* grid = nullptr;
  QGroupBox* frame = channelFrame(QStringLiteral("Preload"), "FraPreload", grid);
  rowCaption(grid, 0, "Preload 0 :", frame);
  rowCaption(grid, 1, "Preload 1 :", frame);
  for (int c = 0; c < kChannels; ++c) {
    for (int reg = 0; reg < 2; ++reg) {
      // The "0" is given before the signal is connected, so building the panel sends no preload to
      // the module.
      auto* box = new QLineEdit(QStringLiteral("0"), frame);
      box->setObjectName(indexed(reg == 0 ? "TxtPreload0" : "TxtPreload1", c));
      box->setFont(fixedFont());
      // The channel and register are captured by value, since the loop variables are gone when the
      // text changes.
      connect(box, &QLineEdit::textChanged, this, [this, c, reg] { TxtPreload_Change(c, reg); });
      grid->addWidget(box, reg, kFirstChannelColumn + c);
      ch_[at(c)].TxtPreload[at(reg)] = box;
    }
  }
  return frame;
}

// The labels start out empty; SweepAll writes both rows on each scan.
QGroupBox* Frm7762::buildCountsFrame() {
  QGridLayout* grid = nullptr;
  QGroupBox* frame = channelFrame(QStringLiteral("Counts"), "FraCounts", grid);
  rowCaption(grid, 0, "Latch :", frame);
  rowCaption(grid, 1, "Timestamp :", frame);
  for (int c = 0; c < kChannels; ++c) {
    Channel& ch = ch_[at(c)];
    ch.LblLatchedCounts = countLabel(frame, indexed("LblLatchedCounts", c));
    ch.LblTimestamp = countLabel(frame, indexed("LblTimestamp", c));
    grid->addWidget(ch.LblLatchedCounts, 0, kFirstChannelColumn + c);
    grid->addWidget(ch.LblTimestamp, 1, kFirstChannelColumn + c);
  }
  return frame;
}

// The buttons name themselves, so there is no caption; column 0 stays empty here and gets its
// width from buildControls, which keeps the buttons under their channels.
QGroupBox* Frm7762::buildPreloadTriggerFrame() {
  QGridLayout* grid = nullptr;
  QGroupBox* frame = channelFrame(QStringLiteral("Preload Trigger"), "FraPreloadTrigger", grid);
  for (int c = 0; c < kChannels; ++c) {
    Channel& ch = ch_[at(c)];
    ch.BtnPreloadTrig = new QPushButton(QStringLiteral("Preload"), frame);
    ch.BtnPreloadTrig->setObjectName(indexed("BtnPreloadTrig", c));
    connect(ch.BtnPreloadTrig, &QPushButton::clicked, this, [this, c] { BtnPreloadTrig_Click(c); });
    grid->addWidget(ch.BtnPreloadTrig, 0, kFirstChannelColumn + c);
  }
  return frame;
}

QGroupBox* Frm7762::buildLatchTriggerFrame() {
  QGridLayout* grid = nullptr;
  QGroupBox* frame = channelFrame(QStringLiteral("Latch Trigger"), "FraLatchTrigger", grid);
  // Only the tick boxes need a caption, hence row 1; row 0 holds the buttons.
  rowCaption(grid, 1, "Auto latch :", frame);
  for (int c = 0; c < kChannels; ++c) {
    Channel& ch = ch_[at(c)];
    ch.BtnLatchTrig = new QPushButton(QStringLiteral("Latch"), frame);
    ch.BtnLatchTrig->setObjectName(indexed("BtnLatchTrig", c));
    connect(ch.BtnLatchTrig, &QPushButton::clicked, this, [this, c] { BtnLatchTrig_Click(c); });
    grid->addWidget(ch.BtnLatchTrig, 0, kFirstChannelColumn + c);
    // No signal is connected, as SweepAll looks at the tick on each scan. It starts unticked, so
    // counts are read without a latch until the user or prepareForPicture ticks it.
    ch.ChkAutoLatch = new QCheckBox(QStringLiteral("On Read"), frame);
    ch.ChkAutoLatch->setObjectName(indexed("ChkAutoLatch", c));
    grid->addWidget(ch.ChkAutoLatch, 1, kFirstChannelColumn + c);
  }
  return frame;
}
