// The base of every IOM panel: one module at one port of an MM. A panel
// holds the MM's MmLink, runs its transactions through it and never sees the
// MM panel's form. To add a model's panel, derive from IomPanel, override
// SweepAll (and BtnReset, FormReset, Form_Load where the panel has them) and
// enter the product ID in panels/iom_panel_factory.cpp.
#pragma once

#include <cstdint>

#include "forms/child_form.h"
#include "link/mm_link.h"

class QPushButton;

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

  // The MM's link and the module's port; valid from attach() on.
  MmLink& link() const { return *link_; }
  std::uint8_t MyIomPort() const { return port_; }

 protected:
  // Runs once the link and port are set; may already use both.
  virtual void Form_Load() {}

  // The frame's close button hides the panel through its MM panel.
  bool userClose() override;

 private:
  MmLink* link_ = nullptr;
  std::uint8_t port_ = 0;
};
