// Panel of the motor controller 7768: a window that names the module and has
// no controls; its scan and its reset do nothing.
#pragma once

#include "panels/iom_panel.h"

class Frm7768 : public IomPanel {
  Q_OBJECT
 public:
  explicit Frm7768(QWidget* parent = nullptr);

  void SweepAll() override {}
  bool FormReset() override { return true; }

 protected:
  void Form_Load() override;
};
