// The main window: opens the driver, adds MMs by address, owns the MM panels
// and runs the scan timer that refreshes them.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <map>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class ChildForm;
class Driver;
class Frm7705;
class CsvLog;
class FrmChart;
class FrmFindMms;
class IomPanel;
struct ChannelKey;
struct ScanModule;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressDialog;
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

  // Adds the MM at address as the "Open MM" dialog's OK would.
  void OpenMMAt(const QString& address);
  // The "Find MMs" window, once it has been opened.
  FrmFindMms* findMmsWindow() const;
  // The /24 of the first "Open MM" suggestion, "10.10.10.0/24".
  QString firstNetwork() const { return addressPrefix_ + QStringLiteral("0/24"); }
  // A line for the user in the status bar: what the scan put right.
  void showNote(const QString& text);
  QString note() const;
  // The MM panel made a module panel: the tools add their context-menu entries.
  void iomPanelCreated(IomPanel& panel, const QString& mmAddress);
  // Every module panel that offers scan values, MM by MM in port order.
  std::vector<ScanModule> scanModules() const;
  // The CSV log while it runs, else null.
  const CsvLog* csvLog() const { return Log.get(); }
  // Test seam: the clock that stamps the scans the tools take (UTC).
  void setToolClock(std::function<QDateTime()> clock) { ToolClock = std::move(clock); }
  // A chart window of the chosen channels.
  FrmChart* openChart(const std::vector<ChannelKey>& channels);

 signals:
  // A scan tick has swept every MM.
  void scanned();
  // The "Open MM" probe's progress dialog is up (tests press its Cancel).
  void openProgressShown(QProgressDialog* progress);

 public slots:
  // One scan tick as the timer starts it, returning once every MM's sweep of
  // it has ended (the event loop runs meanwhile).
  void Timer1_Timer();
  void OpenNewMM();

 public:
  // Some MM's sweep is running (or waits for an answer).
  bool scanRunning() const { return sweepsRunning_ > 0; }
  // Starts a round, as the timer does, without waiting for it; its number.
  // A round is the sweeps of the MMs not still in an earlier one; it ends
  // (scanned()) when the last of them ends.
  std::uint64_t StartScanRound();

 private slots:
  // The timer: starts the sweep of every MM not still in its last one, each
  // on its own fiber, so that a slow MM holds up only itself.
  void Timer1_Fired();
  void MnuFileNewMM_Click();
  void MnuFileExit_Click();
  void ScrScanPeriod_Change();
  void MnuFileFindMms_Click();
  void MnuFileLogCsv_Click();
  void MnuFileStopLog_Click();
  void MnuViewPlot_Click();
  // After every scan tick: the CSV log and the charts take their values.
  void feedTools();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  // The Window menu's list of open windows, and its Tile.
  void listWindows();
  void tileWindows();
  // The File menu's entries of the tools and the View menu (frm_main_tools.cpp).
  void buildToolMenus(QMenu& file);
  bool roomForMM();
  // Opens the channel dialog for a chart, ticking preset.
  void choosePlot(const std::vector<ChannelKey>& preset);
  // Starts the CSV log; the reason when the file cannot be written.
  QString startLog(const QString& path, std::vector<ChannelKey> channels);
  void stopLog();
  // Ends a sweep and the log before the driver closes.
  void closeTools();
  void showLogStatus();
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
  void SweepEnded(std::uint64_t round);
  bool roundOpen(std::uint64_t round) const { return roundsOpen_.count(round) != 0; }
  int sweepsRunning_ = 0;
  std::uint64_t nextRound_ = 0;
  std::map<std::uint64_t, int> roundsOpen_;  // sweeps still running, by round
  bool DriverMissing = false;
  std::int16_t MMCount = 0;
  std::array<QPointer<Frm7705>, kMaxMMs> MmPanels;

  QMdiArea* mdiArea_ = nullptr;
  QLabel* LblScanPeriod = nullptr;
  QScrollBar* ScrScanPeriod = nullptr;
  QTimer* Timer1 = nullptr;
  QAction* MnuFileNewMM = nullptr;
  QMenu* MnuWindow = nullptr;
  std::vector<QAction*> windowEntries_;
  QAction* MnuFileFindMms = nullptr;
  QAction* MnuFileLogCsv = nullptr;
  QAction* MnuFileStopLog = nullptr;
  QPointer<FrmFindMms> FindMms;
  std::unique_ptr<CsvLog> Log;
  QLabel* LblLogStatus = nullptr;
  QLabel* LblNote = nullptr;
  bool Adding = false;  // an "Open MM" probe runs
  static constexpr int kCloseRetryMs = 20;  // the latest note of an MM panel
  std::vector<QPointer<FrmChart>> Charts;
  std::function<QDateTime()> ToolClock;
};
