// The MM panel: a picture of one main module with its IOM ports, COM ports
// and interlocks. It owns the IOM panels and COM terminals of its MM, which
// share its MmLink for every transaction, and shows what the link reports.
#pragma once

#include <QColor>
#include <QPointer>

#include <array>
#include <cstdint>

#include "forms/child_form.h"
#include "link/fiber.h"
#include "link/mm_link.h"

class ClickLabel;
class FrmComPort;
class FrmMain;
class IomPanel;
class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;

class Frm7705 : public ChildForm, private MmLinkView {
  Q_OBJECT
 public:
  static constexpr int kPorts = MmLink::kPorts;
  static constexpr int kComPorts = 4;
  static constexpr int kInterlocks = 5;

  // The link's board handle is set before the load handler runs, which
  // creates the COM terminals.
  Frm7705(FrmMain& main, Driver& driver, int hbd);

  MmLink& link() { return link_; }
  // The MM's IPv4 address, as it was opened.
  const QString& address() const { return address_; }
  void setAddress(const QString& address) {
    address_ = address;
    link_.setAddress(address);
  }

  void ShowVersion();
  // One scan tick of this MM: UpdateIomTypes, then SweepAll. A silent MM
  // is only probed, and a time-out ends the tick; the panels keep their values.
  void ScanTick();
  // Runs ScanTick on a fiber of its own: it goes on while the event loop
  // runs, its waits handing the GUI thread back; ended() follows its end.
  void StartScanTick(std::function<void()> ended);
  // The sweep StartScanTick began has not ended yet.
  bool sweepRunning() const { return sweep_ != nullptr && !sweep_->finished(); }
  void UpdateIomTypes();
  void SweepAll();
  void TogComVisible(int Index);
  void TogIomVisible(int Index);

  // Step two of UpdateIomTypes: creates and closes IOM panels for the given
  // product IDs. Public so that a product ID without a panel can be shown.
  void applyIomTypes(const MmLink::ProductIds& types);

  IomPanel* iomPanel(int port) const;
  FrmComPort* comPanel(int index) const;  // index 1..4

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
  std::unique_ptr<Fiber> sweep_;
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
  // Panels of modules that were reset send their settings again.
  void restoreResetPanels();
  // Greys the values of panels that this tick did not read, saying why.
  void showStaleness();
  void createIomPanel(int p);

  // MmLinkView
  void showPortFlags(int port) override { RefreshPort(port); }
  void showResetRunning(int port, bool running) override;
  void hideIomPanel(int port) override { TogIomVisible(port); }
  void hideComTerminal(int index) override { TogComVisible(index); }
  void showAnswering(bool answering) override;
  void showNote(int port, const QString& text) override;

  FrmMain& main_;
  MmLink link_;
  bool discarded_ = false;
  QString address_;

  std::array<QString, kPorts> IomTypeNames;
  QColor resetFace_;  // a panel's reset button face while the button shows red
  std::array<QPointer<IomPanel>, kPorts> IomPanels;
  std::array<std::int16_t, kPorts> panelTypes_{};  // the product ID each panel was made for
  std::array<QPointer<FrmComPort>, kComPorts> ComPanels;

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
  QLabel* LblNoAnswer = nullptr;  // shown while the MM is silent
};
