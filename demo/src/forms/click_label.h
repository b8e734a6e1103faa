// A label that reports mouse presses and releases with the button, so panels
// can treat a label like a control with mouse events.
#pragma once

#include <QLabel>

class ClickLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void mousePressed(Qt::MouseButton button);
  void mouseReleased(Qt::MouseButton button);
  // A left-button release inside the label.
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};
