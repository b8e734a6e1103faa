// Panel of the strain-gauge module 7746: per bridge channel the latest
// calibrated value, its smoothed average, its noise and sample number; the
// calibration steps zero, span and tare; the oversampling rate and bridge
// excitation. The calibrations are kept in the module's EEPROM, restored at
// load and saved on request; samples lost between scans are counted.
#pragma once

#include <array>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

#include "panels/iom_panel.h"
#include "panels/scan_values.h"
#include "panels/strain_statistics.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;

class Frm7746 : public IomPanel {
  Q_OBJECT
 public:
  static constexpr int kChannels = 4;
  static constexpr int kOversamplings = 10;
  static constexpr int kExcitations = 4;
  // The load's choices: 3 V on every channel, the slowest conversion rate.
  static constexpr std::uint8_t kInitialExcitation = 170;
  static constexpr int kInitialExcitationIndex = 2;   // "3V"
  static constexpr int kInitialOversampling = 9;      // "6.875Hz"
  // Every mode word goes out with this bit set.
  static constexpr std::uint32_t kModeFlag = 0x80000;
  // The routines' time-out per try, the samples a registration averages and
  // the value a span registers.
  static constexpr std::int32_t kTimeoutMs = 100;
  static constexpr std::uint32_t kRegisterSamples = 10;
  static constexpr double kSpan = 100.0;

  explicit Frm7746(QWidget* parent = nullptr);

  void SweepAll() override;
  QPushButton* BtnReset() override { return BtnReset_; }
  bool FormReset() override;
  bool restoreSettings() override;
  const ScanValues* scanValues() const override { return &scan_; }

 protected:
  void Form_Load() override;

 private slots:
  void cmbMode_Click(int index);
  void cmbVoltage_Click(int index);
  void btnZero_Click(int index);
  void btnScale_Click(int index);
  void btnTare_Click(int index);
  void btnCalSave_Click();
  void btnCalRestore_Click();
  void btnCalDefault_Click();
  void BtnReset_Click();

 private:
  void buildControls();
  QGroupBox* buildAdcFrame();
  QGroupBox* buildCalibrationFrame();
  void addChannelRow(QGridLayout& grid, int channel);

  // A calibration routine of the driver, run through link().exclusive.
  std::uint32_t routine(const std::function<std::uint32_t(const DriverApi&, std::uint32_t, std::uint8_t)>& call);
  std::uint32_t save(std::uint8_t channel);
  std::uint32_t sendMode(int channel);
  std::uint32_t sendExcitations();
  // Restores every channel's calibration from its record; each channel's status.
  using Restored = std::array<std::uint32_t, kChannels>;
  Restored restoreEach();
  // Restores every channel and says which failed, and why.
  void restoreAndReport();
  // "MM 10.10.10.3 port 4", for messages.
  QString where() const;
  static QString channelList(const QList<int>& channels);
  void saveAll();
  void setDefaults();
  void readCalibration();
  void sweepChannel(int channel);
  // The sweep's calibrated values as scan values "CH 0" to "CH 3" (frm7746_scan.cpp).
  void offerScan(bool read);

  std::uint8_t Excitation = kInitialExcitation;
  std::array<strain_statistics::Channel, kChannels> Stats{};
  std::array<double, kChannels> Scale{};
  std::array<double, kChannels> Offset{};
  std::int16_t LostSamples = 0;
  std::array<double, kChannels> Latest{};  // the calibrated values the last sweep read
  ScanValues scan_;
  std::int16_t ShownLostSamples = 0;

  std::array<QLineEdit*, kChannels> txtActual{};
  std::array<QLineEdit*, kChannels> txtAverage{};
  std::array<QLineEdit*, kChannels> txtVariation{};
  std::array<QLineEdit*, kChannels> txtSample{};
  std::array<QPushButton*, kChannels> btnZero{};
  std::array<QPushButton*, kChannels> btnScale{};
  std::array<QPushButton*, kChannels> btnTare{};
  std::array<QComboBox*, kChannels> cmbMode{};
  std::array<QComboBox*, kChannels> cmbVoltage{};
  QLineEdit* txtLostSamples = nullptr;
  QPushButton* btnCalSave = nullptr;
  QPushButton* btnCalRestore = nullptr;
  QPushButton* btnCalDefault = nullptr;
  QPushButton* BtnReset_ = nullptr;
};
