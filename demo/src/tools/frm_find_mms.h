// The "Find MMs" window: the user names a /24, the finder sweeps it, and the
// MMs that answer are listed with their firmware and modules; "Open MM"
// opens the chosen one as the "Open MM" dialog would.
#pragma once

#include <QDialog>

#include <functional>

#include "tools/mm_finder.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class FrmFindMms : public QDialog {
  Q_OBJECT
 public:
  // The finder's sessions: see MmFinder. suggestion: the first network shown.
  FrmFindMms(QWidget* parent, Driver& driver, int firstSession, int sessions, const QString& suggestion);

  MmFinder& finder() { return finder_; }
  // Tells which addresses the application has open already; their rows say
  // so. markOpen() looks again (after an MM was opened).
  void setOpenCheck(std::function<bool(const QString&)> isOpen) { isOpen_ = std::move(isOpen); }
  void markOpen();
  void markOpen(QTreeWidgetItem& item);
  static constexpr int kOpenColumn = 3;

 signals:
  // The user chose to open the MM at this address.
  void openRequested(const QString& address);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void BtnFind_Click();
  void BtnCancel_Click();
  void BtnOpen_Click();
  void finder_Progress(int done, int total);
  void finder_Answered(const mm_finder::Found& found);
  void finder_Finished(bool cancelled);

 private:
  void showState();
  void showCount(bool cancelled);

  MmFinder finder_;
  QLineEdit* TxtNetwork = nullptr;
  QPushButton* BtnFind = nullptr;
  QPushButton* BtnCancel = nullptr;
  QProgressBar* PrgFind = nullptr;
  QLabel* LblFindStatus = nullptr;
  std::function<bool(const QString&)> isOpen_;
  QTreeWidget* LstFound = nullptr;
  QPushButton* BtnOpen = nullptr;
  QPushButton* BtnClose = nullptr;
};
