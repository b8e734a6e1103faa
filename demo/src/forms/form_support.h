// What the forms share in building their controls: buttons with their
// names, the object names of control arrays, two-digit port and channel
// captions, and the fixed-pitch font of numbers and typed text.
#pragma once

#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace form_support {

// A button with its control name and caption.
QPushButton* button(QWidget* parent, const char* name, const QString& caption);

// "Name(index)", the object name of a member of a control array.
QString indexed(const char* name, int index);
// Two-digit port or channel caption, "07".
QString twoDigits(int n);
QFont fixedFont();

}  // namespace form_support
