#include "panel_support.h"

#include <QMdiSubWindow>
#include <QPushButton>

#include "child_form.h"

namespace panel_support {

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* created = new QPushButton(caption, parent);
  created->setObjectName(QLatin1String(name));
  return created;
}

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
