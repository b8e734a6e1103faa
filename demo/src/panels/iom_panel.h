// The base of every IOM panel: one module at one port of an MM. A panel
// holds the MM's MmLink, runs its transactions through it and never sees the
// MM panel's form. To add a model's panel, derive from IomPanel, override
// SweepAll (and BtnReset, FormReset, Form_Load where the panel has them) and
// enter the product ID in panels/iom_panel_factory.cpp.
#pragma once

#include <QString>

#include <cstdint>

#include "forms/child_form.h"
#include "link/mm_link.h"

class QMenu;
class QPushButton;
class ScanValues;

class IomPanel : public ChildForm {
  Q_OBJECT
 public:
  using ChildForm::ChildForm;

  // Sets the link and port, then runs the panel's load handler.
  void attach(MmLink& link, std::uint8_t port);

  // One refresh per scan tick.
  virtual void SweepAll() = 0;

  // Panels with a reset button return it; the MM panel colours it while a
  // reset runs. Panels without one return null.
  virtual QPushButton* BtnReset() { return nullptr; }

  // Returns the panel's controls and state to their defaults after a network
  // reset. False when the panel has no such operation.
  virtual bool FormReset() { return false; }

  // Sends again the settings the panel shows (types, units, modes, outputs
  // it keeps) to a module that lost them in a reset; true when it did and
  // the values it reads from now on are right. A panel that keeps nothing
  // in the module returns true at once.
  virtual bool restoreSettings() { return true; }

  // Marks the panel's values as stale (greyed, why in the tooltip and the
  // status text) or, with an empty text, as fresh again.
  void showStale(const QString& why);
  bool stale() const { return !staleWhy_.isEmpty(); }
  const QString& staleWhy() const { return staleWhy_; }

  // The headless picture of the application calls this on every panel it
  // shows. A panel whose readings mean little until the user has chosen
  // settings (the analog module's input types) chooses, as a user would,
  // the ones that suit the default simulated rack.
  virtual void prepareForPicture() {}

  // The values the panel read in its last sweep, for the charts and the CSV
  // log (panels/scan_values.h); null for a panel that offers none.
  virtual const ScanValues* scanValues() const { return nullptr; }

  // The panel's context menu, to which the tools beside the panels add their
  // entries. It pops up only on panels that offer it (offerContextMenu).
  QMenu& contextMenu();

  // The MM's link and the module's port; valid from attach() on.
  MmLink& link() const { return *link_; }
  std::uint8_t MyIomPort() const { return port_; }

 protected:
  // Runs once the link and port are set; may already use both.
  virtual void Form_Load() {}

  // A right-click where no control has a menu of its own shows contextMenu().
  void offerContextMenu();

  // The frame's close button hides the panel through its MM panel.
  bool userClose() override;

 private:
  MmLink* link_ = nullptr;
  std::uint8_t port_ = 0;
  QMenu* contextMenu_ = nullptr;
  QString staleWhy_;
};
