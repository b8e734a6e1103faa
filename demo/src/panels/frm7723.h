// Panel of the 48-channel digital I/O module 7723. Its first 32 channels can
// run PWM from firmware 1.02 on, only the first 8 before; it also has a PWM
// demonstration that puts every PWM channel on a random ratio.
#pragma once

#include "panels/dio_panel.h"

class Frm7723 : public DioPanel {
  Q_OBJECT
 public:
  explicit Frm7723(QWidget* parent = nullptr);

 protected:
  void beforeLoad() override;
  std::uint32_t readModes() override;
  void writeModes(std::uint32_t mask) override;
  std::uint32_t channelMask(std::uint8_t chan) override;
  int pwmChannelCount() const override { return PwmChanCount; }

 private slots:
  void BtnPwmDemo_Click();

 private:
  bool modes32() const { return PwmChanCount > kOldPwmChannels; }

  static constexpr int kOldPwmChannels = 8;
  std::int16_t FirmwareVersion = 0;
  std::uint8_t PwmChanCount = kOldPwmChannels;
  QPushButton* BtnPwmDemo = nullptr;
};
