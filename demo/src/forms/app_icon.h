// The application's icon: the blue MM picture with its name, drawn here so
// that no image file has to be found at run time.
#pragma once

#include <QIcon>

namespace app_icon {
QIcon icon();
}
