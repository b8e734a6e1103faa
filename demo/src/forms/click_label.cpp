#include "forms/click_label.h"

#include <QMouseEvent>

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  event->accept();
  emit mousePressed(event->button());
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  emit mouseReleased(event->button());
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
