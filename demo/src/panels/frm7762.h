// Panel of the four-channel counter module 7762. Per channel: the mode word,
// set through an application or field by field, the two preloads, software
// preload and latch triggers, and the latched counts and timestamps read on
// every scan (latched just before the read when "On Read" is ticked). For
// the module: the gate time and the timestamp resolution.
#pragma once

#include <array>
#include <cstdint>

#include "panels/counter_mode.h"
#include "panels/iom_panel.h"
#include "panels/scan_values.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Frm7762 : public IomPanel {
  Q_OBJECT
 public:
  static constexpr int kChannels = 4;
  // What the gate-time box keeps when it loses the focus.
  static constexpr int kGateTimeMin = 2;
  static constexpr int kGateTimeMax = 32766;
  // The longest gate time the module takes; longer ones are shown red and not sent.
  static constexpr int kGateTimeSendable = 16383;

  explicit Frm7762(QWidget* parent = nullptr);

  void SweepAll() override;
  QPushButton* BtnReset() override { return BtnReset_; }
  bool FormReset() override;
  bool restoreSettings() override;
  // Ticks "On Read" on channel 0, so the picture shows it counting.
  void prepareForPicture() override;
  const ScanValues* scanValues() const override { return &scan_; }

  // Two single-action transactions that complete the module's calls; nothing
  // in the application uses them. They return the transaction's status.
  std::uint32_t AddAct7762_SetPreload(std::uint8_t Chan, std::uint8_t reg, std::int32_t DataVal);
  std::uint32_t AddAct7762_GetStatus(std::uint8_t Chan, std::uint16_t& Status);

 protected:
  void Form_Load() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void ComboEnumMode_Click(int chan);
  void ComboField_Click(int chan);
  void ComboTimestampRes_Click();
  void TxtGateTime_LostFocus();
  void TxtGateTime_Change();
  void TxtPreload_Change(int chan, int reg);
  void BtnPreloadTrig_Click(int chan);
  void BtnLatchTrig_Click(int chan);
  void BtnReset_Click();

 private:
  // The sweep's counts and timestamps as scan values "Counts 0", "Timestamp 0",
  // ... (frm7762_scan.cpp).
  void offerScan(const std::array<std::uint32_t, kChannels>& counts,
                 const std::array<std::uint16_t, kChannels>& timestamps);
  ScanValues scan_;

  struct Channel {
    QComboBox* ComboEnumMode = nullptr;
    std::array<QComboBox*, counter_mode::kFields> fields{};  // in row order
    std::array<QLineEdit*, 2> TxtPreload{};
    QLabel* LblLatchedCounts = nullptr;
    QLabel* LblTimestamp = nullptr;
    QPushButton* BtnPreloadTrig = nullptr;
    QPushButton* BtnLatchTrig = nullptr;
    QCheckBox* ChkAutoLatch = nullptr;
  };

  // Layout (frm7762_layout.cpp).
  void buildControls();
  QGroupBox* buildCommonFrame();
  QGroupBox* buildModeFrame();
  QGroupBox* buildPreloadFrame();
  QGroupBox* buildCountsFrame();
  QGroupBox* buildPreloadTriggerFrame();
  QGroupBox* buildLatchTriggerFrame();
  QGroupBox* channelFrame(const QString& title, const char* name, QGridLayout*& grid);

  // Panel operations.
  counter_mode::Values shownValues(int chan) const;
  void ShowMode(int chan, std::uint16_t word);
  void SendMode(int chan, std::uint16_t word);
  void ShowApplication(int chan, counter_mode::Application application);
  void selectApplication(int chan, counter_mode::Application application);
  void resetCommonControl();
  std::uint16_t readMode(int chan);
  void writeControlReg(int chan, std::uint8_t reg);
  std::uint32_t writePreload(int chan, int reg, std::int32_t value);

  std::int16_t UpdateDepth = 0;

  QLineEdit* TxtGateTime = nullptr;
  QComboBox* ComboTimestampRes = nullptr;
  std::array<Channel, kChannels> ch_{};
  QPushButton* BtnReset_ = nullptr;
};
