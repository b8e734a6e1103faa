/*
 * Gives module panels their common window frame, notice text and refusal mark.
 */
#include "panels/panel_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "forms/child_form.h"
#include "forms/colours.h"

namespace panel_support {

void fixWindow(ChildForm& form) {
  // The form is fixed before its frame, so that adjustSize below fits the frame around the final
  // size. A form without a frame gets only this step.
  form.setFixedSize(form.sizeHint());
  QMdiSubWindow* frame = form.frame();
  if (frame == nullptr) return;
  // Has to be read before setWindowFlags hides the frame; a frame that was hidden stays hidden.
  const bool shown = !frame->isHidden();
  frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
  frame->adjustSize();
  frame->setFixedSize(frame->size());
  if (shown) frame->show();  // new window flags hide a widget
}

void notice(QWidget& panel, const QString& text) {
  auto* label = new QLabel(text, &panel);
  label->setObjectName(QStringLiteral("Label1"));
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setAlignment(Qt::AlignCenter);
  // The layout installs itself on the panel, which must not have one already.
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->addWidget(label);
}

void markRefused(QLineEdit& box, const QString& accepted) {
  colours::paintText(&box, colours::red);
  box.setToolTip(QStringLiteral("Accepted: ") + accepted);
}

void clearRefusal(QLineEdit& box) {
  colours::paintText(&box, colours::black);
  box.setToolTip(QString());
}

}  // namespace panel_support
