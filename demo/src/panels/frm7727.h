// Panel of the 8-channel digital I/O module 7727.
#pragma once

#include "panels/dio_panel.h"

class Frm7727 : public DioPanel {
  Q_OBJECT
 public:
  explicit Frm7727(QWidget* parent = nullptr);
};
