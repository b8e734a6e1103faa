// Terminal of one COM port of an MM. It configures and opens the port, sends
// every key typed into its text box, a test burst and breaks, and on every
// scan tick polls the port and shows what it received and its status flags.
// Every call goes straight to the driver's COM gateway of its MM's link, with
// the link's time-out and retry.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "forms/child_form.h"
#include "link/mm_link.h"

class ClickLabel;
class HoldButton;
class QByteArray;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class TerminalTextBox;

class FrmComPort : public ChildForm {
  Q_OBJECT
 public:
  static constexpr int kStatusLabels = 8;

  explicit FrmComPort(QWidget* parent = nullptr);

  // Sets the MM's link and the COM port (1..4) the terminal serves.
  void attach(MmLink& link, std::uint8_t comPort);
  std::uint8_t MyComPort() const { return comPort_; }

  // One poll of the port, run by the MM panel on every scan tick, also while hidden.
  void SweepAll();
  // Receives up to 1500 characters; status becomes the call's result. Empty
  // when the call was rejected.
  QString ComReceive(std::int32_t& status);

 protected:
  // The frame's close button hides the terminal through its MM panel.
  bool userClose() override;
  // The frame keeps the form's fixed size: a fixed border.
  void showEvent(QShowEvent* event) override;

 private slots:
  void ChkOpen_Click();
  void BtnBurst_Click();
  void BtnBreak_MouseDown();
  void BtnBreak_MouseUp();
  void BtnBreak_KeyDown();
  void BtnBreak_KeyUp();
  void LblStatus_Click();

 public:
  // The user's COM actions (typing, break, clearing flags, open and close)
  // not yet answered, the one on its way included.
  int actionsPending() const { return static_cast<int>(actions_.size()) + (acting_ ? 1 : 0); }

 private:
  // Each action goes out off the GUI thread, after the ones made before it
  // on this terminal and in their order; done(rc) follows on the GUI thread.
  struct Action {
    std::function<std::uint32_t(const DriverApi&, std::uint32_t hbd, std::uint8_t port)> call;
    std::function<void(std::uint32_t)> done;
  };
  void act(Action action);
  std::deque<Action> actions_;
  bool acting_ = false;
  void buildControls();
  // A labelled list in the configuration frame; its entries come at load.
  QComboBox* addList(const char* name, const char* caption, int row);
  void Form_Load();

  // Returns whether the text box shows the key.
  bool TxtBox_KeyPress(const QString& typed);
  void ShowStatus(std::int32_t s);
  void send(const QByteArray& bytes);
  void appendText(const QString& text);
  void startBreak();
  void endBreak();

  const DriverApi& api() const;
  std::uint32_t hbd() const;

  MmLink* link_ = nullptr;
  std::uint8_t comPort_ = 0;

  QGroupBox* FrmConfig = nullptr;
  QComboBox* ComboPhy = nullptr;
  QComboBox* ComboBaudRate = nullptr;
  QComboBox* ComboParity = nullptr;
  QComboBox* ComboData = nullptr;
  QComboBox* ComboStop = nullptr;
  QCheckBox* ChkFlow = nullptr;
  QCheckBox* ChkXmt = nullptr;
  QCheckBox* ChkRcv = nullptr;
  QCheckBox* ChkErr = nullptr;
  QCheckBox* ChkOpen = nullptr;
  QCheckBox* ChkEcho = nullptr;
  HoldButton* BtnBreak = nullptr;
  QPushButton* BtnBurst = nullptr;
  std::array<ClickLabel*, kStatusLabels> LblStatus{};
  TerminalTextBox* TxtBox = nullptr;
};
