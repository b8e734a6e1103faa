#include "forms/colours.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace colours {

QColor buttonFace() { return QApplication::palette().color(QPalette::Button); }

void paint(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

QColor background(const QWidget* widget) { return widget->palette().color(QPalette::Window); }
QColor foreground(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

void paintButton(QWidget* button, const QColor& face, bool repaintNow) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::Button, face);
  button->setPalette(palette);
  if (repaintNow) button->repaint();
}

QColor buttonColour(const QWidget* button) { return button->palette().color(QPalette::Button); }

}  // namespace colours
