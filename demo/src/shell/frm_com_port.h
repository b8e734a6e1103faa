// Terminal of one COM port of an MM. For now only what the MM panel needs:
// its caption, owner, port number, visibility and a sweep that does nothing.
#pragma once

#include <cstdint>

#include "child_form.h"

class Frm7705;

class FrmComPort : public ChildForm {
  Q_OBJECT
 public:
  explicit FrmComPort(QWidget* parent = nullptr);

  Frm7705* MM = nullptr;
  std::uint8_t MyComPort = 0;

  void SweepAll() {}

 protected:
  // The frame's close button hides the terminal through its MM panel.
  bool userClose() override;
};
