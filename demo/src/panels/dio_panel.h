// The panel of a digital I/O module with PWM (7723, 7727, 7729): per channel
// an output box that drives it and a read-only input box; one PWM channel at a
// time switched between normal output and PWM, with its on- and off-time; and
// a scan demonstration that moves a pattern over the outputs, one step per
// scan. The models differ only in the data of DioModel and a few overrides.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "link/mm_link.h"
#include "panels/demo_patterns.h"
#include "panels/iom_panel.h"
#include "panels/panel_support.h"
#include "panels/scan_values.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QVBoxLayout;

// The driver exports of one digital model; they share their signatures.
struct DioExports {
  using ImageRead = decltype(&Q77_Sched7723_GetInputs);
  using ImageWrite = decltype(&Q77_Sched7723_SetOutputs);
  using RatioRead = decltype(&Q77_Sched7723_GetPwmRatio);
  using RatioWrite = decltype(&Q77_Sched7723_SetPwmRatio);

  ImageRead DriverApi::*getInputs;
  ImageRead DriverApi::*getOutputs;
  ImageWrite DriverApi::*setOutputs;
  ImageRead DriverApi::*getModes;
  ImageWrite DriverApi::*setModes;
  RatioRead DriverApi::*getPwmRatio;
  RatioWrite DriverApi::*setPwmRatio;
};

// The exports of the model with this number: DIO_EXPORTS(7727).
#define DIO_EXPORTS(model)                                                                          \
  DioExports {                                                                                      \
    &DriverApi::Sched##model##_GetInputs, &DriverApi::Sched##model##_GetOutputs,                   \
        &DriverApi::Sched##model##_SetOutputs, &DriverApi::Sched##model##_GetModes,                \
        &DriverApi::Sched##model##_SetModes, &DriverApi::Sched##model##_GetPwmRatio,               \
        &DriverApi::Sched##model##_SetPwmRatio                                                     \
  }

// What one digital model's panel is made of.
struct DioModel {
  // What a mode change refreshes besides the ratio.
  enum class AfterModeChange {
    SelectedBoxOnly,  // the selected channel's output box is cleared and (dis)abled first
    ShowOutputs,      // outputs and enabled states are read back
    EnabledStates,    // modes are read again for the enabled states only
  };

  const char* formName;
  int channels;       // one bit each in the input and output images
  int pwmChannels;    // most PWM-capable channels; one channel option each
  int modeBytes;      // mode array of GetModes / SetModes
  int rowsPerColumn;  // output and input boxes per column pair
  const char* outputFrameCaption;
  const char* normalModeText;
  const char* demoText;
  bool demoDisablesOutputs;
  AfterModeChange afterModeChange;
  demo_patterns::DioStep demoStep;
  DioExports exports;
};

// The panels of the 7727 and 7729, titled "SSR Channels", look alike: they
// differ only in the channel count, the exports, the demonstration and what a
// mode change refreshes. Every channel can run PWM, with one mode bit each.
constexpr DioModel ssrModel(const char* formName, int channels, DioModel::AfterModeChange afterModeChange,
                            demo_patterns::DioStep demoStep, DioExports exports) {
  return DioModel{
      .formName = formName,
      .channels = channels,
      .pwmChannels = channels,
      .modeBytes = channels / 8,
      .rowsPerColumn = 8,
      .outputFrameCaption = "SSR Channels",
      .normalModeText = "Norm",
      .demoText = "&Demo",
      .demoDisablesOutputs = false,
      .afterModeChange = afterModeChange,
      .demoStep = demoStep,
      .exports = exports,
  };
}

class DioPanel : public IomPanel {
  Q_OBJECT
 public:
  static constexpr int kMaxImageBytes = 6;
  using Image = std::array<std::uint8_t, kMaxImageBytes>;

  void SweepAll() override;
  QPushButton* BtnReset() override { return BtnReset_; }
  bool FormReset() override;
  bool restoreSettings() override;
  const ScanValues* scanValues() const override { return &scan_; }

 protected:
  DioPanel(const DioModel& model, QWidget* parent);

  void Form_Load() override;

  // Model hooks.
  virtual void beforeLoad() {}
  virtual std::uint32_t readModes();
  virtual void writeModes(std::uint32_t mask);
  virtual std::uint32_t channelMask(std::uint8_t chan);
  virtual int pwmChannelCount() const { return model_.pwmChannels; }

  // Runs the model's export `which` for this port as one transaction.
  template <typename Export, typename... Args>
  std::uint32_t runExport(Export DriverApi::*DioExports::*which, Args... args) {
    return link().run([&](const DriverApi& api, Q77_HTRANSACT h) {
      (api.*(model_.exports.*which))(h, MyIomPort(), args...);
    });
  }

  // Panel operations.
  void ShowPwmChannel(std::uint8_t chan);
  void ShowOutputs();
  void ShowTimes();
  void readRatio();
  void writeRatio(std::uint8_t chan, std::uint8_t onTime, std::uint8_t offTime);
  void writeOutputs(const Image& outputs);
  void showEnabledStates(std::uint32_t modes);

  // Buttons above BtnDemo, in order.
  void addButton(QPushButton* button);

  const DioModel& model_;
  std::int16_t UpdateDepth = 0;
  bool DemoRunning = false;
  // The output boxes show what the module's outputs were at the last read;
  // false when that read failed, so the boxes show nothing the module has.
  bool OutputsRead = false;
  std::uint8_t PwmChan = 0;
  std::uint32_t PwmChanMask = 1;
  DemoState demoState_;
  Image demoImage_{};

  std::vector<QCheckBox*> ChkDioOut;
  std::vector<QCheckBox*> ChkDioIn;
  std::array<QScrollBar*, 2> ScrollPwmTime{};
  QLabel* LblOnTime = nullptr;
  QLabel* LblOffTime = nullptr;
  std::vector<QRadioButton*> OptPwmChan;
  std::array<QRadioButton*, 2> OptPwmMode{};
  QPushButton* BtnDemo = nullptr;
  QPushButton* BtnReset_ = nullptr;

 protected slots:
  void ChkDioOut_Click(int index);
  void OptPwmChan_Click(int index);
  void OptPwmMode_Click(int index);
  void ScrollPwmTime_Change();
  void ScrollPwmTime_Scroll();
  void BtnDemo_Click();
  void BtnReset_Click();

 private:
  void buildControls();
  QGroupBox* buildOutputFrame();
  QGroupBox* buildPwmFrame();
  void demoStep();
  // The inputs read by the sweep as scan values "In 00", "In 01", ... (dio_panel_scan.cpp).
  void offerScan(const Image& inputs);

  ScanValues scan_;

  QVBoxLayout* buttons_ = nullptr;
  std::array<int, 2> valueAtPress_{};
};
