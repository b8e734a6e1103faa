#include "tools/frm_find_mms.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "forms/form_support.h"
#include "forms/message_box.h"

FrmFindMms::FrmFindMms(QWidget* parent, Driver& driver, int firstSession, int sessions, const QString& suggestion)
    : QDialog(parent), finder_(driver, firstSession, sessions) {
  setObjectName(QStringLiteral("FrmFindMms"));
  setWindowTitle(QStringLiteral("Find MMs"));

  auto* label = new QLabel(QStringLiteral("Network (/24) :"), this);
  TxtNetwork = new QLineEdit(suggestion, this);
  TxtNetwork->setObjectName(QStringLiteral("TxtNetwork"));
  TxtNetwork->setFont(form_support::fixedFont());
  BtnFind = form_support::button(this, "BtnFind", QStringLiteral("&Find"));
  BtnFind->setDefault(true);
  BtnCancel = form_support::button(this, "BtnCancel", QStringLiteral("&Cancel"));
  PrgFind = new QProgressBar(this);
  PrgFind->setObjectName(QStringLiteral("PrgFind"));
  PrgFind->setRange(0, 1);
  PrgFind->setValue(0);
  LblFindStatus = new QLabel(this);
  LblFindStatus->setObjectName(QStringLiteral("LblFindStatus"));
  LstFound = new QTreeWidget(this);
  LstFound->setObjectName(QStringLiteral("LstFound"));
  LstFound->setHeaderLabels(
      {QStringLiteral("Address"), QStringLiteral("Firmware"), QStringLiteral("Modules"), QStringLiteral("In use")});
  LstFound->setRootIsDecorated(false);
  // Every column as wide as its texts; a list wider than the window scrolls.
  LstFound->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  LstFound->header()->setStretchLastSection(false);
  LstFound->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  LstFound->setMinimumSize(560, 160);
  BtnOpen = form_support::button(this, "BtnOpen", QStringLiteral("&Open MM"));
  BtnClose = form_support::button(this, "BtnClose", QStringLiteral("Close"));
  BtnClose->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  grid->addWidget(label, 0, 0);
  grid->addWidget(TxtNetwork, 0, 1);
  grid->addWidget(BtnFind, 0, 2);
  grid->addWidget(BtnCancel, 0, 3);
  grid->addWidget(PrgFind, 1, 0, 1, 4);
  grid->addWidget(LblFindStatus, 2, 0, 1, 4);
  grid->addWidget(LstFound, 3, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOpen);
  buttons->addWidget(BtnClose);
  grid->addLayout(buttons, 4, 0, 1, 4);

  connect(BtnFind, &QPushButton::clicked, this, &FrmFindMms::BtnFind_Click);
  connect(BtnCancel, &QPushButton::clicked, this, &FrmFindMms::BtnCancel_Click);
  connect(BtnOpen, &QPushButton::clicked, this, &FrmFindMms::BtnOpen_Click);
  connect(LstFound, &QTreeWidget::itemDoubleClicked, this, &FrmFindMms::BtnOpen_Click);
  connect(LstFound, &QTreeWidget::itemSelectionChanged, this, &FrmFindMms::showState);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::close);
  connect(&finder_, &MmFinder::progress, this, &FrmFindMms::finder_Progress);
  connect(&finder_, &MmFinder::answered, this, &FrmFindMms::finder_Answered);
  connect(&finder_, &MmFinder::finished, this, &FrmFindMms::finder_Finished);
  showState();
}

void FrmFindMms::showState() {
  const bool running = finder_.running();
  BtnFind->setEnabled(!running);
  TxtNetwork->setEnabled(!running);
  BtnCancel->setEnabled(running);
  BtnOpen->setEnabled(LstFound->currentItem() != nullptr && !LstFound->selectedItems().isEmpty());
}

void FrmFindMms::BtnFind_Click() {
  const std::optional<QString> prefix = mm_finder::network(TxtNetwork->text());
  if (!prefix) {
    MessageBox::show(this, QStringLiteral("Find MMs"),
                     QStringLiteral("\"%1\" names no /24 network: type it as 10.10.10.0/24.").arg(TxtNetwork->text()));
    return;
  }
  TxtNetwork->setText(*prefix + QStringLiteral("0/24"));
  LstFound->clear();
  finder_.start(*prefix);
  showState();
}

void FrmFindMms::BtnCancel_Click() { finder_.cancel(); }

void FrmFindMms::BtnOpen_Click() {
  QTreeWidgetItem* item = LstFound->currentItem();
  if (item == nullptr) return;
  emit openRequested(item->text(0));
}

void FrmFindMms::finder_Progress(int done, int total) {
  PrgFind->setRange(0, total);
  PrgFind->setValue(done);
  showCount(false);
}

void FrmFindMms::showCount(bool cancelled) {
  LblFindStatus->setText(QStringLiteral("%1 of %2 addresses asked, %3 MMs found%4")
                             .arg(finder_.done())
                             .arg(finder_.total())
                             .arg(finder_.found().size())
                             .arg(cancelled ? QStringLiteral(" (cancelled)") : QString()));
}

void FrmFindMms::finder_Answered(const mm_finder::Found& found) {
  auto* item = new QTreeWidgetItem(LstFound, {found.address, mm_finder::version(found.firmware), mm_finder::modules(found)});
  item->setFont(0, form_support::fixedFont());
  markOpen(*item);
  if (LstFound->currentItem() == nullptr) LstFound->setCurrentItem(item);
  // The window grows (up to the screen) rather than cut the modules off.
  int wanted = 2 * LstFound->frameWidth() + 4;
  for (int c = 0; c < LstFound->columnCount(); ++c) wanted += LstFound->header()->sectionSize(c);
  if (wanted > LstFound->viewport()->width()) {
    LstFound->setMinimumWidth(std::min(wanted + 24, 1400));
    adjustSize();
  }
}

void FrmFindMms::markOpen(QTreeWidgetItem& item) {
  const bool open = isOpen_ && isOpen_(item.text(0));
  item.setText(kOpenColumn, open ? QStringLiteral("open") : QString());
  QFont font = item.font(0);
  font.setBold(open);
  item.setFont(kOpenColumn, font);
  item.setToolTip(0, open ? QStringLiteral("This MM is open in the application") : QString());
}

void FrmFindMms::markOpen() {
  for (int i = 0; i < LstFound->topLevelItemCount(); ++i) markOpen(*LstFound->topLevelItem(i));
}

void FrmFindMms::finder_Finished(bool cancelled) {
  showCount(cancelled);
  showState();
}

void FrmFindMms::closeEvent(QCloseEvent* event) {
  finder_.cancel();
  QDialog::closeEvent(event);
}
