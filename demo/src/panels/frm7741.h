// Panel of the analog I/O module 7741: sixteen inputs shown by the input type
// chosen for each, the module's reference readings and cold-junction
// temperatures, up to eight outputs with a set-point slider each, the
// temperature unit, the calibration EEPROM (read, edit, write back only what
// was edited) and a noise statistic on one input channel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "panels/eeprom_7741.h"
#include "panels/iom_panel.h"
#include "panels/scan_values.h"
#include "stats/cls_std_dev.h"

class QComboBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

class Frm7741 : public IomPanel {
  Q_OBJECT
 public:
  static constexpr int kInputs = 16;
  static constexpr int kOutputs = 8;
  static constexpr int kCalWords = 12;
  static constexpr int kRefSensors = 8;
  static constexpr double kCountsPerVolt = 3276.8;  // set-point slider counts per volt

  explicit Frm7741(QWidget* parent = nullptr);

  void SweepAll() override;
  QPushButton* BtnReset() override { return BtnReset_; }
  bool FormReset() override;
  bool restoreSettings() override;
  void prepareForPicture() override;
  const ScanValues* scanValues() const override { return &scan_; }

  // The noise statistic's NewResult.
  void Noise_NewResult(double MinVal, double MaxVal, double Mean, double StdDev);

 protected:
  void Form_Load() override;

 private slots:
  void ComboInType_Click(int index);
  void ScrollSetpoint_Change(int index);
  void OptTempUnits_Click(int index);
  void BtnReadEeprom_Click();
  void BtnWriteEeprom_Click();
  void BtnRestartNoiseTest_Click();
  void BtnReset_Click();

 private:
  // Layout (frm7741_layout.cpp).
  void buildControls();
  QGroupBox* buildAdcFrame();
  QGroupBox* buildDacFrame();
  QGroupBox* buildRefFrame();
  QGroupBox* buildEepromFrame();
  QGroupBox* buildUnitsFrame();
  QGroupBox* buildNoiseFrame();

  // Driver actions.
  void writeAinTypes();
  void writeOutput(int chan, double volts);
  // The 85 bytes in one transaction; false when it failed (image then zeros).
  bool readImage(eeprom_7741::Image& image);
  // One byte as its own write; false when the module did not take it.
  bool writeByte(int address, std::uint8_t value);
  void writeTempUnits(std::int32_t units);

  // EEPROM frame (frm7741_eeprom.cpp).
  void ReadAndShowEeprom();
  // Shows image in the EEPROM frame as the module's own.
  void showImage(const eeprom_7741::Image& image);
  // Checks every edited field; marks the bad ones and says so. False: write nothing.
  bool editsAreValid();
  void applyEdits(eeprom_7741::Image& image) const;

  // The sweep's readings for the charts and the log (frm7741_scan.cpp): the
  // inputs by their types' units and the outputs read back.
  void offerScan(bool read, const std::array<double, kInputs>& inputs, const std::array<double, kOutputs>& outputs,
                 bool celsius);

  void RestartNoise();
  // The controls and state to their defaults, the EEPROM read again; sends nothing.
  void resetControls();

  std::int16_t UpdateDepth = 0;
  std::array<std::uint8_t, kInputs> AinTypes{};
  std::int16_t DacCount = 0;
  std::int16_t NoiseChan = 0;
  std::unique_ptr<ClsStdDev> Noise;
  ScanValues scan_;

  std::array<QLabel*, kInputs> LblAdcData{};
  std::array<QComboBox*, kInputs> ComboInType{};
  std::array<QLabel*, kOutputs> LblDacRow{};
  std::array<QLabel*, kOutputs> LblDacData{};
  std::array<QScrollBar*, kOutputs> ScrollSetpoint{};
  std::array<QLabel*, kCalWords> LblRawCalData{};
  std::array<QLabel*, kRefSensors> LblRefTemp{};
  // The EEPROM text boxes in the order of eeprom_7741::fields(), and what
  // each showed after the last read: a box whose text still equals it is
  // not parsed when writing.
  std::vector<QLineEdit*> fieldBoxes_;
  std::vector<QString> shownTexts_;
  QLineEdit* TxtEEChecksum = nullptr;
  QPushButton* BtnReadEeprom = nullptr;
  QPushButton* BtnWriteEeprom = nullptr;
  std::array<QRadioButton*, 2> OptTempUnits{};
  QGroupBox* FrmNoise = nullptr;
  QLineEdit* TxtAdcNoiseChan = nullptr;
  QLineEdit* TxtSampleSize = nullptr;
  QLabel* LblStdDev = nullptr;
  QLabel* LblMean = nullptr;
  QLabel* LblSampleCount = nullptr;
  QLabel* LblAdcMin = nullptr;
  QLabel* LblAdcMax = nullptr;
  QLabel* LblAdcSpread = nullptr;
  QPushButton* BtnReset_ = nullptr;
};
