#include "forms/colours.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace colours {

QColor buttonFace() { return QApplication::palette().color(QPalette::Button); }

// Every scan tick paints every indicator again: a widget that already shows
// the colours is left alone, without the palette copied and compared.
void paint(QWidget* widget, const QColor& background, const QColor& text) {
  const QPalette& shown = widget->palette();
  if (widget->testAttribute(Qt::WA_SetPalette) && widget->autoFillBackground() &&
      shown.color(QPalette::Window) == background && shown.color(QPalette::WindowText) == text)
    return;
  QPalette palette = shown;
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

QColor background(const QWidget* widget) { return widget->palette().color(QPalette::Window); }
QColor foreground(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

void paintText(QWidget* box, const QColor& text) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Text, text);
  box->setPalette(palette);
}

QColor textColour(const QWidget* box) { return box->palette().color(QPalette::Text); }

void paintButton(QWidget* button, const QColor& face, bool repaintNow) {
  // Styles shade the palette's button colour (Fusion draws a light gradient
  // of it), so a given colour is drawn flat by a style sheet; the system
  // face goes back to the style's own look. The palette, set after the
  // sheet, keeps the colour for buttonColour().
  const QColor frame = QApplication::palette().color(QPalette::Dark);
  button->setStyleSheet(face == buttonFace() ? QString()
                                             : QStringLiteral("background-color: %1; border: 1px solid %2; padding: 4px;")
                                                   .arg(face.name(), frame.name()));
  QPalette palette = button->palette();
  palette.setColor(QPalette::Button, face);
  button->setPalette(palette);
  if (repaintNow) button->repaint();
}

QColor buttonColour(const QWidget* button) { return button->palette().color(QPalette::Button); }

}  // namespace colours
