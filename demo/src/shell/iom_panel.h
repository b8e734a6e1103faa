// What every IOM panel offers the MM panel that owns it.
#pragma once

#include <cstdint>

#include "child_form.h"

class Frm7705;
class QPushButton;

class IomPanel : public ChildForm {
  Q_OBJECT
 public:
  using ChildForm::ChildForm;

  Frm7705* MM = nullptr;
  std::uint8_t MyIomPort = 0;

  // Sets MM, then MyIomPort, then runs the panel's load handler.
  void attach(Frm7705* mm, std::uint8_t port);

  // One refresh per scan tick.
  virtual void SweepAll() = 0;

  // Panels with a reset button return it; the MM panel colours it while a
  // reset runs. Panels without one return null.
  virtual QPushButton* BtnReset() { return nullptr; }

  // Returns the panel's controls and state to their defaults after a network
  // reset. False when the panel has no such operation.
  virtual bool FormReset() { return false; }

 protected:
  // Runs once MM and MyIomPort are set; may already use both.
  virtual void Form_Load() {}

  // The frame's close button hides the panel through its MM panel.
  bool userClose() override;
};
