// Panel of the relay module 7785: eight relays driven from eight check boxes,
// a demonstration that changes them once per scan, and a label whose click
// clears the module's reset flag. It reads nothing back from the module.
#pragma once

#include <array>
#include <cstdint>

#include "panels/demo_patterns.h"
#include "panels/iom_panel.h"

class ClickLabel;
class QCheckBox;
class QPushButton;

class Frm7785 : public IomPanel {
  Q_OBJECT
 public:
  static constexpr int kRelays = 8;

  explicit Frm7785(QWidget* parent = nullptr);

  void SweepAll() override;
  QPushButton* BtnReset() override { return BtnReset_; }
  bool FormReset() override;
  bool restoreSettings() override;

 protected:
  void Form_Load() override;

 private slots:
  void ChkRlyCmd_Click();
  void LblResetStatus_Click();
  void BtnDemo_Click();
  void BtnReset_Click();

 private:
  void buildControls();
  void writeRelays(std::uint8_t relays);

  std::int16_t UpdateDepth = 0;
  bool DemoRunning = false;
  // Kept when the demonstration stops, so that it resumes where it was.
  DemoState demoState_;

  std::array<QCheckBox*, kRelays> ChkRlyCmd{};
  ClickLabel* LblResetStatus = nullptr;
  QPushButton* BtnDemo = nullptr;
  QPushButton* BtnReset_ = nullptr;
};
