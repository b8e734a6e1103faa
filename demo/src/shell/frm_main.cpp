#include "shell/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "forms/app_icon.h"
#include "forms/child_form.h"
#include "forms/form_support.h"
#include "forms/message_box.h"
#include "link/driver.h"
#include "shell/frm7705.h"
#include "shell/frm_new7705.h"
#include "tools/csv_log.h"
#include "tools/frm_chart.h"
#include "tools/frm_find_mms.h"

namespace {
const QString kAppTitle = QStringLiteral("Test 7700");
const QString kErrorTitle = QStringLiteral("Error");

// The wait cursor from construction until end() or the end of the scope.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack, so this push needs exactly one matching restore.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { end(); }
  // A copy would restore the same cursor a second time.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  // Called early so that a message box appears with the normal cursor; active_ then keeps the
  // destructor from restoring again.
  void end() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

// The application's first line for the two results it has words of its
// own for, then the library's words for the result (never a blank box).
QString driverOpenMessage(const DriverApi& api, int rc) {
  const QString library = QString::fromLatin1(api.DriverOpenText(rc));
  switch (rc) {
    case 1: return QStringLiteral("Unsupported socket version, or socket driver is not loaded.\r\n") + library;
    case 2: return QStringLiteral("Socket library doesn't support required number of sockets.\r\n") + library;
    default: return library;
  }
}
}  // namespace

FrmMain::FrmMain(Driver& driver, const QString& firstAddress) : driver_(driver) {
  const int lastDot = firstAddress.lastIndexOf(QLatin1Char('.'));
  addressPrefix_ = firstAddress.left(lastDot + 1);
  firstByte_ = static_cast<std::uint8_t>(firstAddress.mid(lastDot + 1).toUInt());
  setObjectName(QStringLiteral("FrmMain"));
  setWindowTitle(QStringLiteral("7700 System"));
  // Every window of the application, child windows and dialogs too, shows it.
  QApplication::setWindowIcon(app_icon::icon());
  setWindowIcon(QApplication::windowIcon());
  buildControls();
}

// Defined here because the header only declares CsvLog, and destroying the unique_ptr to it needs
// the complete type.
FrmMain::~FrmMain() = default;

// slot must lie in 0 to kMaxMMs - 1, as the array access is unchecked. The result is null for an
// unused slot or a panel already destroyed.
Frm7705* FrmMain::mmPanel(int slot) const { return MmPanels[static_cast<std::size_t>(slot)]; }

void FrmMain::buildControls() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* picture1 = new QWidget(central);
  picture1->setObjectName(QStringLiteral("Picture1"));
  auto* bar = new QHBoxLayout(picture1);
  bar->setContentsMargins(6, 4, 6, 4);
  auto* label1 = new QLabel(QStringLiteral("Scan Period (milliseconds) :"), picture1);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LblScanPeriod = new QLabel(QStringLiteral("100"), picture1);
  LblScanPeriod->setObjectName(QStringLiteral("LblScanPeriod"));
  LblScanPeriod->setFrameShape(QFrame::Box);
  LblScanPeriod->setAlignment(Qt::AlignCenter);
  LblScanPeriod->setFont(form_support::fixedFont());
  LblScanPeriod->setFixedWidth(LblScanPeriod->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  ScrScanPeriod = form_support::scrollBar(picture1, QStringLiteral("ScrScanPeriod"));
  ScrScanPeriod->setRange(1, 4000);
  ScrScanPeriod->setPageStep(100);
  ScrScanPeriod->setSingleStep(1);
  ScrScanPeriod->setValue(100);
  ScrScanPeriod->setFixedWidth(240);
  connect(ScrScanPeriod, &QScrollBar::valueChanged, this, &FrmMain::ScrScanPeriod_Change);
  bar->addWidget(label1);
  bar->addWidget(LblScanPeriod);
  bar->addWidget(ScrScanPeriod);
  bar->addStretch(1);
  column->addWidget(picture1);

  mdiArea_ = new QMdiArea(central);
  mdiArea_->setObjectName(QStringLiteral("MdiArea"));
  // Panels past the work area's edge are reached by scrolling.
  mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  column->addWidget(mdiArea_, 1);
  setCentralWidget(central);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("MnuFile"));
  MnuFileNewMM = file->addAction(QStringLiteral("&New MM ..."));
  MnuFileNewMM->setObjectName(QStringLiteral("MnuFileNewMM"));
  MnuFileNewMM->setShortcut(QKeySequence::New);
  connect(MnuFileNewMM, &QAction::triggered, this, &FrmMain::MnuFileNewMM_Click);
  buildToolMenus(*file);
  file->addSeparator()->setObjectName(QStringLiteral("MnuFileSep1"));
  QAction* exit = file->addAction(QStringLiteral("E&xit"));
  exit->setObjectName(QStringLiteral("MnuFileExit"));
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(exit, &QAction::triggered, this, &FrmMain::MnuFileExit_Click);

  QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
  window->setObjectName(QStringLiteral("MnuWindow"));
  QAction* cascade = window->addAction(QStringLiteral("&Cascade"));
  cascade->setObjectName(QStringLiteral("MnuWindowCascade"));
  connect(cascade, &QAction::triggered, mdiArea_, &QMdiArea::cascadeSubWindows);
  QAction* tile = window->addAction(QStringLiteral("&Tile"));
  tile->setObjectName(QStringLiteral("MnuWindowTile"));
  connect(tile, &QAction::triggered, this, &FrmMain::tileWindows);
  window->addSeparator()->setObjectName(QStringLiteral("MnuWindowSep1"));
  MnuWindow = window;
  // The list of the open windows is made afresh each time the menu opens.
  connect(window, &QMenu::aboutToShow, this, &FrmMain::listWindows);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  connect(Timer1, &QTimer::timeout, this, &FrmMain::Timer1_Fired);
}

void FrmMain::listWindows() {
  for (QAction* entry : windowEntries_) {
    MnuWindow->removeAction(entry);
    entry->deleteLater();
  }
  windowEntries_.clear();
  QMdiSubWindow* active = mdiArea_->activeSubWindow();
  int n = 0;
  for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
    if (frame->isHidden()) continue;
    ++n;
    // The first nine get a number to press.
    const QString text = n <= 9 ? QStringLiteral("&%1 %2").arg(n).arg(frame->windowTitle())
                                : QStringLiteral("%1 %2").arg(n).arg(frame->windowTitle());
    QAction* entry = MnuWindow->addAction(text);
    entry->setObjectName(QStringLiteral("MnuWindowItem(%1)").arg(n));
    entry->setCheckable(true);
    entry->setChecked(frame == active);
    connect(entry, &QAction::triggered, this, [this, frame = QPointer<QMdiSubWindow>(frame)] {
      if (frame.isNull()) return;
      frame->raise();
      mdiArea_->setActiveSubWindow(frame);
    });
    windowEntries_.push_back(entry);
  }
}

void FrmMain::tileWindows() {
  // Panels have fixed sizes: they are laid out in rows at their own size,
  // left to right and top to bottom, and never past the work area's edge. A
  // row that would leave the area is moved up to its bottom edge (windows then
  // overlap, but none is out of reach).
  const QSize room = mdiArea_->viewport()->size();
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
    if (frame->isHidden() || frame->isMinimized()) continue;
    if (frame->isMaximized()) frame->showNormal();
    const QSize size = frame->size();
    if (x > 0 && x + size.width() > room.width()) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    const int left = std::max(0, std::min(x, room.width() - size.width()));
    const int top = std::max(0, std::min(y, room.height() - size.height()));
    frame->move(left, top);
    x += size.width();
    rowHeight = std::max(rowHeight, size.height());
  }
}

QMdiSubWindow* FrmMain::addChildWindow(ChildForm* form, Qt::WindowFlags flags) {
  QMdiSubWindow* frame = mdiArea_->addSubWindow(form, flags);
  frame->setWindowTitle(form->caption());
  frame->hide();
  return frame;
}

// ---- Start-up and shut-down ------------------------------------------------

template <typename Step>
void FrmMain::guarded(Step step) {
  // A failing step ends alone: the caller carries on with its next statement. Exceptions not
  // derived from std::exception pass through.
  try {
    step();
  } catch (const std::exception& failure) {
    startupFailure(failure);
  }
}

void FrmMain::startupFailure(const std::exception& failure) {
  MessageBox::show(this, kErrorTitle, QStringLiteral("Can't find %1.").arg(Driver::libraryFileName()));
  // Makes Form_Unload return before it touches the driver. This handler also serves failures while
  // adding an MM later, not just those at start-up.
  DriverMissing = true;
  MnuFileNewMM->setEnabled(false);
  MessageBox::show(this, kAppTitle, QStringLiteral("error = ") + QString::fromLocal8Bit(failure.what()));
}

void FrmMain::Form_Load() {
  ScanDisableCount = 1;
  int rc = 0;
  guarded([&] { rc = driver_.api().DriverOpen(kDriverSessions); });
  guarded([&] {
    setWindowTitle(windowTitle() + QStringLiteral(" API version ") + QString::fromLocal8Bit(driver_.api().DriverVersion()));
  });
  showMaximized();
  if (rc != 0) {
    MessageBox::show(this, kErrorTitle, driverOpenMessage(driver_.api(), rc));
    return;
  }
  NextNewByteAdrs = firstByte_;
  guarded([&] { OpenNewMM(); });
}

void FrmMain::closeEvent(QCloseEvent* event) {
  // A driver call still waits for its answer somewhere below in the stack
  // (the window kept answering meanwhile): the panels it works on stay until
  // it is back, and the close follows then.
  if (scanRunning() || MmLink::waiting() > 0 || Adding) {
    event->ignore();
    Closing = true;
    QTimer::singleShot(kCloseRetryMs, this, &QWidget::close);
    return;
  }
  closeTools();
  // Child windows close first; each MM panel's unload counts itself out.
  for (QMdiSubWindow* frame : mdiArea_->subWindowList()) {
    if (auto* form = qobject_cast<ChildForm*>(frame->widget())) form->closeByProgram();
  }
  Form_Unload();
  event->accept();
}

void FrmMain::Form_Unload() {
  if (DriverMissing) return;
  Closing = true;
  // Outside a tick the scan stops at once; an exit from inside one lets it
  // end first (the next tick sees Closing), so no sweep runs once the driver
  // is closed.
  if (!scanRunning()) ScanDisable();
  while (Timer1->isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  driver_.api().DriverClose();
}

void FrmMain::MnuFileExit_Click() { close(); }

// ---- Scan --------------------------------------------------------------------

void FrmMain::ScanEnable() {
  // Disables nest: after two ScanDisable calls on a running scan the count is 2, and only the
  // second ScanEnable restarts the timer. A surplus enable is ignored, so the count does not go
  // negative.
  if (ScanDisableCount <= 0) return;
  if (--ScanDisableCount == 0) Timer1->start();
}

void FrmMain::ScanDisable() {
  // Stops at once, whatever the count; the increment records that one more ScanEnable is owed.
  Timer1->stop();
  ++ScanDisableCount;
}

void FrmMain::IncMMCount() {
  ++MMCount;
  StartScanIfIdle();
}

void FrmMain::DecMMCount() {
  if (MMCount <= 0) return;
  --MMCount;
  StartScanIfIdle();
}

void FrmMain::StartScanIfIdle() {
  if (MMCount > 0 && !Timer1->isActive()) {
    Timer1->setInterval(ScrScanPeriod->value());
    ScanEnable();
  }
}

void FrmMain::ApplyScanPeriod() {
  // A running timer takes the new interval without being stopped, so dragging the bar leaves
  // ScanDisableCount alone.
  Timer1->setInterval(ScrScanPeriod->value());
  LblScanPeriod->setText(QString::number(ScrScanPeriod->value()));
}

void FrmMain::ScrScanPeriod_Change() { ApplyScanPeriod(); }

void FrmMain::Timer1_Fired() {
  if (Closing) {
    ScanDisable();
    return;
  }
  StartScanRound();
}

void FrmMain::Timer1_Timer() {
  if (Closing) {
    ScanDisable();
    return;
  }
  const std::uint64_t round = StartScanRound();
  while (roundOpen(round)) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::uint64_t FrmMain::StartScanRound() {
  const std::uint64_t round = ++nextRound_;
  // Counted before any sweep starts: one that ends at once must not close
  // the round while others are still to start.
  roundsOpen_[round] = 1;
  for (int i = 0; i < MMCount; ++i) {
    Frm7705* panel = MmPanels[static_cast<std::size_t>(i)];
    if (panel == nullptr || panel->sweepRunning()) continue;  // a slow MM keeps its own pace
    ++roundsOpen_[round];
    ++sweepsRunning_;
    panel->StartScanTick([this, round] {
      --sweepsRunning_;
      SweepEnded(round);
    });
  }
  SweepEnded(round);
  return round;
}

void FrmMain::SweepEnded(std::uint64_t round) {
  auto open = roundsOpen_.find(round);
  if (open == roundsOpen_.end() || --open->second > 0) return;
  roundsOpen_.erase(open);
  emit scanned();
}

// ---- Adding an MM ------------------------------------------------------------

void FrmMain::MnuFileNewMM_Click() {
  // Chosen while a scan waits for an answer: the dialog comes once it is
  // back, so that it does not hold the scan of every MM while it is open.
  if (MmLink::waiting() > 0 || Adding) {
    QTimer::singleShot(kCloseRetryMs, this, &FrmMain::MnuFileNewMM_Click);
    return;
  }
  guarded([this] { OpenNewMM(); });
}

void FrmMain::OpenNewMM() {
  NextNewDotAdrs = addressPrefix_ + QString::number(NextNewByteAdrs);
  // Checked before the dialog, so that no address is asked for when it could not be used.
  if (!roomForMM()) return;
  FrmNew7705 dialog(this, NextNewDotAdrs);
  dialog.exec();
  DotAdrs = dialog.address();
  // The dialog's result code is not needed: Cancel leaves the address empty, and so does OK on an
  // empty box.
  if (DotAdrs.isEmpty()) return;
  addMM();
}

bool FrmMain::roomForMM() {
  // Keeps the next index, which is MMCount, inside MmPanels: the eighth MM takes slot 7.
  if (MMCount < kMaxMMs) return true;
  MessageBox::show(this, kErrorTitle, QStringLiteral("Can't open more than %1 MMs.").arg(kMaxMMs));
  return false;
}

void FrmMain::OpenMMAt(const QString& address) {
  if (MmLink::waiting() > 0 || Adding) {
    QTimer::singleShot(kCloseRetryMs, this, [this, address] { OpenMMAt(address); });
    return;
  }
  if (!roomForMM()) return;
  DotAdrs = address;
  guarded([this] { addMM(); });
}

void FrmMain::addMM() {
  for (int i = 0; i < MMCount; ++i) {
    Frm7705* panel = MmPanels[static_cast<std::size_t>(i)];
    if (panel != nullptr && panel->caption().contains(DotAdrs)) {
      MessageBox::show(this, kErrorTitle, QStringLiteral("MM at ") + DotAdrs + QStringLiteral(" is already in use."));
      return;
    }
  }

  const DriverApi& api = driver_.api();
  const auto hbd = static_cast<std::uint32_t>(MMCount);
  const QByteArray mmAddress = DotAdrs.toLocal8Bit();
  // The probe and the network reset of an MM that does not answer take seconds.
  WaitCursor busy;
  const std::uint32_t rc = api.BoardOpen(hbd, "0", mmAddress.constData());
  if (rc != 0) {
    busy.end();
    MessageBox::show(this, kErrorTitle,
                     QStringLiteral("Can't open driver, error code 0x") + QString::number(rc, 16).toUpper() +
                         QStringLiteral(" (") + QString::fromLatin1(api.BoardOpenText(rc)) + QStringLiteral(")."));
    return;
  }

  auto* panel = new Frm7705(*this, driver_, MMCount);
  MmPanels[hbd] = panel;
  addChildWindow(panel, Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  panel->setCaption(QStringLiteral("7705 #%1 [%2]").arg(MMCount).arg(DotAdrs));
  panel->setAddress(DotAdrs);

  // The probe and, without an answer, the network reset run while the
  // window (and the scan of the other MMs) goes on; the dialog offers Cancel.
  bool cancelled = false;
  bool answered = false;
  {
    Adding = true;
    QProgressDialog progress(QStringLiteral("Asking the MM at %1 for its version ...").arg(DotAdrs),
                             QStringLiteral("&Cancel"), 0, 0, this);
    progress.setObjectName(QStringLiteral("DlgOpenProgress"));
    progress.setWindowTitle(QStringLiteral("Open MM"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(0);
    connect(&progress, &QProgressDialog::canceled, this, [&] {
      cancelled = true;
      progress.setLabelText(QStringLiteral("Cancelling: the driver's call to %1 ends first ...").arg(DotAdrs));
    });
    progress.show();
    emit openProgressShown(&progress);
    answered = panel->link().GetVersion(Q77_MM_PORT) != 0;
    cancelled = cancelled || progress.wasCanceled();
    if (!answered && !cancelled) {
      progress.setLabelText(QStringLiteral("No answer from %1: resetting its network ...").arg(DotAdrs));
      answered = panel->link().ResetNetwork();
    }
    cancelled = cancelled || progress.wasCanceled();
    Adding = false;
  }
  if (!answered || cancelled) {
    MmPanels[hbd] = nullptr;
    panel->discard();
    // The slot is reused by the next attempt, which opens the same board handle again.
    api.BoardClose(hbd);
    busy.end();
    if (!cancelled)
      MessageBox::show(this, kErrorTitle, QStringLiteral("No response from MM at ") + DotAdrs + QStringLiteral("."));
    return;
  }

  panel->ShowVersion();
  panel->setFormVisible(true);
  IncMMCount();
  NextNewByteAdrs = static_cast<std::uint8_t>(NextNewByteAdrs + 1);
  if (FrmFindMms* finder = findMmsWindow()) finder->markOpen();
}
