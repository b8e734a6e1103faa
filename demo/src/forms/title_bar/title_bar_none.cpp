// Built where there is no X11: the window manager draws what the toolkit
// asks for, and there is no hint to write.
#include "forms/title_bar.h"

namespace title_bar {

void apply(QWidget*, const MotifHints&) {}

}  // namespace title_bar
