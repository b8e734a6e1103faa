#include "shell/screenshot_run.h"

#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>

#include "forms/message_box.h"
#include "panels/iom_panel.h"
#include "shell/frm7705.h"
#include "shell/frm_main.h"
#include "shell/frm_new7705.h"

namespace {
constexpr int kDeadlineMs = 30000;  // bounded even when no MM answers
constexpr QSize kWindowSize{1600, 900};  // room for a third column of IOM panels
constexpr int kGap = 4;
}  // namespace

ScreenshotRun::ScreenshotRun(FrmMain& main, QString file, int scans)
    : main_(main), file_(std::move(file)), scansLeft_(scans) {
  connect(&dialogPoll_, &QTimer::timeout, this, &ScreenshotRun::answerDialog);
  connect(&main_, &FrmMain::scanned, this, &ScreenshotRun::onScanned);
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, &ScreenshotRun::finish);
}

void ScreenshotRun::arm() {
  // Nobody can press OK on a message box here; they are printed at the end.
  MessageBox::startRecording();
  dialogPoll_.start(20);
  deadline_.start(kDeadlineMs);
}

void ScreenshotRun::loaded() {
  // Without an MM there is no scan to wait for.
  if (main_.mmCount() == 0) QTimer::singleShot(0, this, &ScreenshotRun::finish);
}

void ScreenshotRun::answerDialog() {
  auto* dialog = qobject_cast<FrmNew7705*>(QApplication::activeModalWidget());
  if (dialog == nullptr) return;
  dialogPoll_.stop();
  if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("BtnOK"))) ok->click();
}

void ScreenshotRun::onScanned() {
  if (--scansLeft_ == 0) showEveryPanel();
  // The shot waits for one more scan, so the panels just shown are drawn with
  // fresh values, and is taken outside the tick: closing the window waits for
  // the timer to stop.
  if (scansLeft_ < 0) QTimer::singleShot(0, this, &ScreenshotRun::finish);
}

void ScreenshotRun::showEveryPanel() {
  main_.showNormal();
  main_.resize(kWindowSize);
  QWidget* viewport = main_.mdiArea()->viewport();
  const int areaHeight = viewport->height();
  int x = 0;
  for (int i = 0; i < main_.mmCount(); ++i) {
    Frm7705* mm = main_.mmPanel(i);
    if (mm == nullptr || mm->frame() == nullptr) continue;
    mm->frame()->move(x, 0);
    x += mm->frame()->width() + kGap;
  }
  // IOM panels fill columns to the right of the MM panels.
  int y = 0;
  int columnWidth = 0;
  int right = x;
  for (int i = 0; i < main_.mmCount(); ++i) {
    Frm7705* mm = main_.mmPanel(i);
    if (mm == nullptr) continue;
    for (int p = 0; p < Frm7705::kPorts; ++p) {
      IomPanel* panel = mm->iomPanel(p);
      if (panel == nullptr) continue;
      if (!panel->formVisible()) mm->TogIomVisible(p);
      panel->prepareForPicture();
      QMdiSubWindow* frame = panel->frame();
      if (y > 0 && y + frame->height() > areaHeight) {
        x += columnWidth + kGap;
        y = 0;
        columnWidth = 0;
      }
      frame->move(x, y);
      y += frame->height() + kGap;
      columnWidth = std::max(columnWidth, frame->width());
      right = std::max(right, x + frame->width());
    }
  }
  // Widen the window so that the last column is not cut off.
  if (right > viewport->width()) main_.resize(main_.width() + right - viewport->width(), main_.height());
}

void ScreenshotRun::finish() {
  if (done_) return;
  done_ = true;
  QTextStream err(stderr);
  // Boxes that wait for OK are printed; notices (a blank strain-gauge EEPROM
  // on the default rack, say) show in the window only and are not printed.
  for (const MessageBox::Shown& shown : MessageBox::takeRecorded())
    if (!MessageBox::wasNotice(shown))
      err << "message \"" << shown.title << "\": " << QString(shown.text).replace(QStringLiteral("\r\n"), QStringLiteral(" / ")) << "\n";
  const bool saved = main_.grab().save(file_, "PNG");
  QTextStream out(stdout);
  if (saved) {
    out << QFileInfo(file_).absoluteFilePath() << "\n";
  } else {
    err << "could not write " << file_ << "\n";
  }
  out.flush();
  err.flush();
  main_.close();
  QCoreApplication::exit(saved ? 0 : 1);
}
