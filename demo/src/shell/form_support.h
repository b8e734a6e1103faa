// What the forms share in building their controls: the object names of
// control arrays and the fixed-pitch font of numbers and typed text.
#pragma once

#include <QFont>
#include <QString>

namespace form_support {

// "Name(index)", the object name of a member of a control array.
QString indexed(const char* name, int index);
QFont fixedFont();

}  // namespace form_support
