// The main window's entries of the tools beside the panels: finding MMs on
// a network, the CSV log, the strip charts, and the context-menu entries the
// tools add to the module panels.
#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include "forms/message_box.h"
#include "panels/iom_panel.h"
#include "shell/frm7705.h"
#include "shell/frm_main.h"
#include "tools/calibration_backup.h"
#include "tools/csv_log.h"
#include "tools/frm_chart.h"
#include "tools/frm_choose_channels.h"
#include "tools/frm_find_mms.h"

void FrmMain::buildToolMenus(QMenu& file) {
  MnuFileFindMms = file.addAction(QStringLiteral("&Find MMs ..."));
  MnuFileFindMms->setObjectName(QStringLiteral("MnuFileFindMms"));
  MnuFileFindMms->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(MnuFileFindMms, &QAction::triggered, this, &FrmMain::MnuFileFindMms_Click);
  MnuFileLogCsv = file.addAction(QStringLiteral("&Log to CSV ..."));
  MnuFileLogCsv->setObjectName(QStringLiteral("MnuFileLogCsv"));
  MnuFileLogCsv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  connect(MnuFileLogCsv, &QAction::triggered, this, &FrmMain::MnuFileLogCsv_Click);
  MnuFileStopLog = file.addAction(QStringLiteral("&Stop logging"));
  MnuFileStopLog->setObjectName(QStringLiteral("MnuFileStopLog"));
  MnuFileStopLog->setEnabled(false);
  connect(MnuFileStopLog, &QAction::triggered, this, &FrmMain::MnuFileStopLog_Click);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("MnuView"));
  QAction* plot = view->addAction(QStringLiteral("&Plot ..."));
  plot->setObjectName(QStringLiteral("MnuViewPlot"));
  plot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  connect(plot, &QAction::triggered, this, &FrmMain::MnuViewPlot_Click);

  LblLogStatus = new QLabel(this);
  LblLogStatus->setObjectName(QStringLiteral("LblLogStatus"));
  statusBar()->addWidget(LblLogStatus, 1);
  LblNote = new QLabel(this);
  LblNote->setObjectName(QStringLiteral("LblNote"));
  statusBar()->addWidget(LblNote, 2);
  statusBar()->hide();  // shown while a log runs or a note is up
  connect(this, &FrmMain::scanned, this, &FrmMain::feedTools);
}

FrmFindMms* FrmMain::findMmsWindow() const { return FindMms; }

void FrmMain::closeTools() {
  // The finder's probes use sessions of the driver that closes next.
  if (!FindMms.isNull()) FindMms->finder().cancel();
  if (Log) stopLog();
}

void FrmMain::MnuFileFindMms_Click() {
  if (FindMms.isNull()) {
    // The sessions above the MMs' own are never opened by "Open MM".
    FindMms = new FrmFindMms(this, driver_, kMaxMMs, kDriverSessions - kMaxMMs, firstNetwork());
    connect(FindMms, &FrmFindMms::openRequested, this, &FrmMain::OpenMMAt);
    FindMms->setOpenCheck([this](const QString& address) {
      for (int i = 0; i < MMCount; ++i)
        if (Frm7705* panel = mmPanel(i); panel != nullptr && panel->address() == address) return true;
      return false;
    });
  }
  FindMms->show();
  FindMms->raise();
}

// ---- What the panels offer -----------------------------------------------------

std::vector<ScanModule> FrmMain::scanModules() const {
  std::vector<ScanModule> modules;
  for (int i = 0; i < MMCount; ++i) {
    Frm7705* mm = MmPanels[static_cast<std::size_t>(i)];
    if (mm == nullptr) continue;
    for (int p = 0; p < Frm7705::kPorts; ++p) {
      const IomPanel* panel = mm->iomPanel(p);
      if (panel == nullptr || panel->scanValues() == nullptr) continue;
      modules.push_back({mm->address(), p, mm->link().iomTypes()[static_cast<std::size_t>(p)], panel->scanValues()});
    }
  }
  return modules;
}

void FrmMain::feedTools() {
  Charts.erase(std::remove_if(Charts.begin(), Charts.end(), [](const QPointer<FrmChart>& c) { return c.isNull(); }),
               Charts.end());
  if (!Log && Charts.empty()) return;
  const std::vector<ScanModule> modules = scanModules();
  const QDateTime now = ToolClock ? ToolClock() : QDateTime::currentDateTimeUtc();
  if (Log) {
    if (Log->append(now, modules)) {
      showLogStatus();
    } else {
      const QString text = QStringLiteral("Cannot write %1: %2\r\nLogging has stopped; the scan goes on.")
                               .arg(Log->path(), Log->error());
      stopLog();
      // After the tick: the message's own event loop goes on scanning.
      QTimer::singleShot(0, this, [this, text] { MessageBox::show(this, QStringLiteral("Log to CSV"), text); });
    }
  }
  const auto ms = static_cast<double>(now.toMSecsSinceEpoch());
  for (const QPointer<FrmChart>& chart : Charts) chart->addScan(ms, modules, ScrScanPeriod->value());
}

void FrmMain::iomPanelCreated(IomPanel& panel, const QString& mmAddress) {
  calibration_backup::addMenuEntries(panel, panel.link().iomTypes()[panel.MyIomPort()], mmAddress);
  if (panel.scanValues() == nullptr) return;
  QAction* plot = panel.contextMenu().addAction(QStringLiteral("&Plot ..."));
  plot->setObjectName(QStringLiteral("MnuPanelPlot"));
  IomPanel* target = &panel;
  connect(plot, &QAction::triggered, this, [this, target] {
    std::vector<ChannelKey> preset;
    for (const ScanModule& module : scanModules())
      if (module.values == target->scanValues() && !module.values->channels().empty())
        preset.push_back({module.mmAddress, module.port, module.values->channels().front().name});
    choosePlot(preset);
  });
}

// ---- CSV log -------------------------------------------------------------------------

void FrmMain::MnuFileLogCsv_Click() {
  auto* dialog = new FrmChooseChannels(this, FrmChooseChannels::Purpose::Log, scanModules());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The log starts on OK, before the dialog closes: a file that cannot be
  // written keeps the dialog open with its choices.
  dialog->setCheck([this](const QString& file, const std::vector<ChannelKey>& channels) {
    return startLog(file, channels);
  });
  dialog->open();
}

QString FrmMain::startLog(const QString& path, std::vector<ChannelKey> channels) {
  stopLog();
  QString error;
  Log = CsvLog::create(path, std::move(channels), error);
  if (!Log) return QStringLiteral("Cannot write %1: %2").arg(path, error);
  MnuFileStopLog->setEnabled(true);
  statusBar()->show();
  showLogStatus();
  return {};
}

void FrmMain::showLogStatus() {
  LblLogStatus->setText(QStringLiteral("Logging to %1: %2 rows").arg(Log->path()).arg(Log->rows()));
}

void FrmMain::MnuFileStopLog_Click() { stopLog(); }

void FrmMain::stopLog() {
  Log.reset();
  MnuFileStopLog->setEnabled(false);
  LblLogStatus->clear();
  if (LblNote->text().isEmpty()) statusBar()->hide();
}

QString FrmMain::note() const { return LblNote->text(); }

void FrmMain::showNote(const QString& text) {
  LblNote->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + text);
  LblNote->setToolTip(LblNote->text());
  statusBar()->show();
}

// ---- Charts ----------------------------------------------------------------------------

void FrmMain::MnuViewPlot_Click() { choosePlot({}); }

void FrmMain::choosePlot(const std::vector<ChannelKey>& preset) {
  auto* dialog = new FrmChooseChannels(this, FrmChooseChannels::Purpose::Plot, scanModules(), preset);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] { openChart(dialog->chosen()); });
  dialog->open();
}

FrmChart* FrmMain::openChart(const std::vector<ChannelKey>& channels) {
  auto* chart = new FrmChart(channels);
  QMdiSubWindow* frame = addChildWindow(chart, Qt::WindowFlags{});
  frame->setAttribute(Qt::WA_DeleteOnClose);
  chart->setFormVisible(true);
  Charts.push_back(chart);
  return chart;
}
