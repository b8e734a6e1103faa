// The colours of the application's pictures.
#pragma once

#include <QColor>

class QWidget;

namespace colours {
inline const QColor red{0xFF, 0x00, 0x00};
inline const QColor green{0x00, 0xFF, 0x00};
inline const QColor yellow{0xFF, 0xFF, 0x00};
inline const QColor blue{0x00, 0x00, 0xFF};
inline const QColor black{0x00, 0x00, 0x00};
inline const QColor white{0xFF, 0xFF, 0xFF};
inline const QColor lightGrey{0xC0, 0xC0, 0xC0};

// The system colour of button faces.
QColor buttonFace();

// Background and text colour of a label or frame.
void paint(QWidget* widget, const QColor& background, const QColor& text);
QColor background(const QWidget* widget);
QColor foreground(const QWidget* widget);

// Background of a button ("face"), repainted at once when asked.
void paintButton(QWidget* button, const QColor& face, bool repaintNow);
QColor buttonColour(const QWidget* button);
}  // namespace colours
