// The headless run of the application: accepts the suggested address, lets
// the scan run a few times, shows every IOM panel, saves a picture of the
// main window and quits.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class FrmMain;

class ScreenshotRun : public QObject {
  Q_OBJECT
 public:
  ScreenshotRun(FrmMain& main, QString file, int scans = 5);

  // Call before FrmMain::Form_Load so that the first "Open MM" dialog is answered.
  void arm();
  // Call after FrmMain::Form_Load.
  void loaded();

 private slots:
  void answerDialog();
  void onScanned();

 private:
  void showEveryPanel();
  void finish();

  FrmMain& main_;
  QString file_;
  int scansLeft_;
  bool done_ = false;
  QTimer dialogPoll_;
  QTimer deadline_;
};
