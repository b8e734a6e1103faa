// What the forms share in building their controls: buttons and scroll bars
// with their names, the object names of control arrays, two-digit port and channel
// captions, and the fixed-pitch font of numbers and typed text.
#pragma once

#include <QFont>
#include <QString>

class QPushButton;
class QScrollBar;
class QWidget;

namespace form_support {

// A button with its control name and caption.
QPushButton* button(QWidget* parent, const char* name, const QString& caption);

// A horizontal scroll bar with its control name that takes the keyboard
// focus (Tab or a click), so arrows, Page Up/Down, Home and End move it.
QScrollBar* scrollBar(QWidget* parent, const QString& name);

// "Name(index)", the object name of a member of a control array.
QString indexed(const char* name, int index);
// Two-digit port or channel caption, "07".
QString twoDigits(int n);
QFont fixedFont();

}  // namespace form_support
