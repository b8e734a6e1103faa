// The main window's menu entries of the tools beside the panels: finding
// MMs on a network, the CSV log and the strip charts.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "shell/frm_main.h"
#include "tools/frm_find_mms.h"

void FrmMain::buildToolMenus(QMenu& file) {
  MnuFileFindMms = file.addAction(QStringLiteral("&Find MMs ..."));
  MnuFileFindMms->setObjectName(QStringLiteral("MnuFileFindMms"));
  connect(MnuFileFindMms, &QAction::triggered, this, &FrmMain::MnuFileFindMms_Click);
}

void FrmMain::MnuFileFindMms_Click() {
  if (FindMms.isNull()) {
    // The sessions above the MMs' own are never opened by "Open MM".
    FindMms = new FrmFindMms(this, driver_, kMaxMMs, kDriverSessions - kMaxMMs, firstNetwork());
    connect(FindMms, &FrmFindMms::openRequested, this, &FrmMain::OpenMMAt);
  }
  FindMms->show();
  FindMms->raise();
}

FrmFindMms* FrmMain::findMmsWindow() const { return FindMms; }
