#include "panels/panel_support.h"

#include <QMdiSubWindow>

#include "forms/child_form.h"

namespace panel_support {

void fixWindow(ChildForm& form) {
  form.setFixedSize(form.sizeHint());
  QMdiSubWindow* frame = form.frame();
  if (frame == nullptr) return;
  const bool shown = !frame->isHidden();
  frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  frame->adjustSize();
  frame->setFixedSize(frame->size());
  if (shown) frame->show();  // new window flags hide a widget
}

}  // namespace panel_support
