// Panel of the 16-channel digital I/O module 7729.
#pragma once

#include "panels/dio_panel.h"

class Frm7729 : public DioPanel {
  Q_OBJECT
 public:
  explicit Frm7729(QWidget* parent = nullptr);
};
