// The panel of a port whose product ID has no panel of its own.
#pragma once

#include "panels/iom_panel.h"

class FrmUnknownIom : public IomPanel {
  Q_OBJECT
 public:
  explicit FrmUnknownIom(QWidget* parent = nullptr);

  void SweepAll() override {}
};
