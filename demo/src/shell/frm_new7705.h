// The "Open MM" dialog: asks for the IP address of the MM to add.
#pragma once

#include <QDialog>

class QLineEdit;

class FrmNew7705 : public QDialog {
  Q_OBJECT
 public:
  // suggestion: the address the box holds when the dialog opens.
  FrmNew7705(QWidget* parent, const QString& suggestion);

  // The address confirmed with OK; empty after Cancel.
  QString address() const { return address_; }

  // Escape and the window system's close count as Cancel.
  void reject() override;

 protected:
  // Before the window is mapped: a title bar without buttons.
  void showEvent(QShowEvent* event) override;

 private slots:
  void BtnOK_Click();
  void BtnCancel_Click();

 private:
  QString address_;
  QLineEdit* TxtDotAdrs = nullptr;
};
