// The MM panel: a picture of one main module with its IOM ports, COM ports
// and interlocks. It owns the IOM panels and COM terminals of its MM and runs
// every transaction of the panels under it, folding the returned IOM status
// bytes into its error flags.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>

#include "child_form.h"
#include "q7700.h"

class ClickLabel;
class Driver;
class FrmComPort;
class FrmMain;
class IomPanel;
class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;

class Frm7705 : public ChildForm {
  Q_OBJECT
 public:
  static constexpr int kPorts = 16;
  static constexpr int kComPorts = 4;
  static constexpr int kInterlocks = 5;

  // MyHbd is set before the load handler runs, which creates the COM terminals.
  Frm7705(FrmMain& main, Driver& driver, int hbd);

  const int MyHbd;

  Driver& driver() { return driver_; }
  FrmMain& main() { return main_; }

  // A transaction on this MM with one retry, the kind every panel action uses.
  Q77_HTRANSACT SchedOpen();
  std::uint32_t SchedExecute(Q77_HTRANSACT hTransact);
  std::int16_t GetVersion(std::uint8_t IomPort);
  void ShowVersion();
  std::uint8_t GetInterlocks();
  // The 16-bit link mask, or 0 after three failed tries. Nothing in the
  // application calls it; it completes the panel's set of MM calls.
  std::int16_t GetLinkStates();
  void SetWatchdog(std::uint8_t Interval);
  std::uint8_t GetIomStatus(std::uint8_t IomPort);
  void ResetIomStatusFlags(std::uint8_t IomPort, std::uint8_t RstFlags);
  void Reset(std::uint8_t IomPort);
  void UpdateIomTypes();
  void SweepAll();
  void TogComVisible(int Index);
  void TogIomVisible(int Index);

  // Step two of UpdateIomTypes: creates and closes IOM panels for the given
  // product IDs. Public so that a product ID without a panel can be shown.
  void applyIomTypes(const std::array<std::int16_t, kPorts>& types);

  IomPanel* iomPanel(int port) const;
  FrmComPort* comPanel(int index) const;  // index 1..4
  std::uint8_t mmStatus() const { return MmStatus; }

  // Drops a panel whose MM never answered: its COM terminals close, and the
  // main window's MM count is left alone.
  void discard();

 protected:
  void Form_Unload() override;
  bool userClose() override { return false; }

 private slots:
  void BtnReset_Click();
  void LblComPort_Click(int index);
  void LblIomPort_MouseUp(int index, Qt::MouseButton button);
  void LblIomType_MouseDown(int index, Qt::MouseButton button);
  void LblIomType_MouseUp(int index, Qt::MouseButton button);
  void Pic7705_MouseUp(Qt::MouseButton button);
  void ScrNetworkTimeout_Change();

 private:
  void Form_Load();
  void buildPicture();
  void buildControls();

  FrmComPort* comTerminal(int index);  // ComPanels(index - 1), created if missing
  void ShowPortState(int p, bool red);
  void RefreshPort(int p);
  void ShowIomPanel(int p, bool visible);
  void ClearIomErrors(int p);
  void SetIomTypeLabel(int p, const QString& text);
  void ApplyNetworkTimeout();
  void closeIomPanel(int p);
  void createIomPanel(int p);

  FrmMain& main_;
  Driver& driver_;
  bool discarded_ = false;

  std::array<std::uint8_t, kPorts> IomStatus{};
  std::array<std::uint8_t, kPorts> IomErrFlags{};
  std::array<std::int16_t, kPorts> IomTypes{};
  std::array<QString, kPorts> IomTypeNames;
  std::array<QPointer<IomPanel>, kPorts> IomPanels;
  std::array<QPointer<FrmComPort>, kComPorts> ComPanels;
  std::uint8_t MmStatus = 0;

  ClickLabel* Pic7705 = nullptr;
  std::array<ClickLabel*, kPorts> LblIomPort{};
  std::array<ClickLabel*, kPorts> LblIomType{};
  std::array<QFrame*, kPorts> Cable{};
  std::array<ClickLabel*, kComPorts> LblComPort{};  // index 0 is COM1
  std::array<QLabel*, kInterlocks> LblInterlock{};
  QLabel* LblVersion = nullptr;
  QScrollBar* ScrNetworkTimeout = nullptr;
  QLabel* LblNetworkTimeout = nullptr;
  QPushButton* BtnReset = nullptr;
};
