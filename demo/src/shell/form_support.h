// What the forms share in building their controls: the object names of
// control arrays, two-digit port and channel captions, and the fixed-pitch
// font of numbers and typed text.
#pragma once

#include <QFont>
#include <QString>

namespace form_support {

// "Name(index)", the object name of a member of a control array.
QString indexed(const char* name, int index);
// Two-digit port or channel caption, "07".
QString twoDigits(int n);
QFont fixedFont();

}  // namespace form_support
