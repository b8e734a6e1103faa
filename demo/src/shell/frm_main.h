// The main window: opens the driver, adds MMs by address, owns the MM panels
// and runs the scan timer that refreshes them.
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <exception>

class ChildForm;
class Driver;
class Frm7705;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QScrollBar;
class QTimer;

class FrmMain : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kMaxMMs = 8;
  static constexpr int kDriverSessions = 16;

  // firstAddress: the address the first "Open MM" dialog suggests; later
  // suggestions count its last byte up.
  FrmMain(Driver& driver, const QString& firstAddress = QStringLiteral("10.10.10.3"));
  ~FrmMain() override;

  // Start-up: opens the driver, shows the window and asks for the first MM.
  void Form_Load();

  void ScanEnable();
  void ScanDisable();
  void DecMMCount();

  // Places a form in its own child window, hidden until the form is shown.
  QMdiSubWindow* addChildWindow(ChildForm* form, Qt::WindowFlags flags);
  QMdiArea* mdiArea() const { return mdiArea_; }

  int mmCount() const { return MMCount; }
  Frm7705* mmPanel(int slot) const;
  QTimer* scanTimer() const { return Timer1; }

 signals:
  // A scan tick has swept every MM.
  void scanned();

 public slots:
  void Timer1_Timer();
  void OpenNewMM();

 private slots:
  void MnuFileNewMM_Click();
  void MnuFileExit_Click();
  void ScrScanPeriod_Change();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void Form_Unload();
  void IncMMCount();
  void StartScanIfIdle();
  void ApplyScanPeriod();
  void addMM();
  // Runs one start-up step; a failure of the driver binding runs the failure handler.
  template <typename Step>
  void guarded(Step step);
  void startupFailure(const std::exception& failure);

  Driver& driver_;
  QString addressPrefix_;  // the first three bytes of the suggested address, with the last dot
  std::uint8_t firstByte_ = 3;

  QString DotAdrs;  // the address of the MM being added
  std::uint8_t NextNewByteAdrs = 3;
  QString NextNewDotAdrs;

  std::int16_t ScanDisableCount = 1;
  bool Closing = false;
  bool DriverMissing = false;
  std::int16_t MMCount = 0;
  std::array<QPointer<Frm7705>, kMaxMMs> MmPanels;

  QMdiArea* mdiArea_ = nullptr;
  QLabel* LblScanPeriod = nullptr;
  QScrollBar* ScrScanPeriod = nullptr;
  QTimer* Timer1 = nullptr;
  QAction* MnuFileNewMM = nullptr;
};
