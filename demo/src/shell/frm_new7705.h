// The "Open MM" dialog: asks for the IP address of the MM to add.
#pragma once

#include <QDialog>

class FrmMain;
class QLineEdit;

class FrmNew7705 : public QDialog {
  Q_OBJECT
 public:
  explicit FrmNew7705(FrmMain& main);

  // Escape and the window system's close count as Cancel.
  void reject() override;

 private slots:
  void BtnOK_Click();
  void BtnCancel_Click();

 private:
  FrmMain& main_;
  QLineEdit* TxtDotAdrs = nullptr;
};
