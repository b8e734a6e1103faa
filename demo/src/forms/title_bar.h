#pragma once

#include <array>
#include <cstdint>

class QWidget;

// Title bars on X11. The toolkit tells the window manager which functions a
// window offers (move, resize) but, for a title bar without buttons, not
// which decorations to draw, so a manager that reads only the decoration
// hint draws its usual buttons anyway. The hint is written here instead.
namespace title_bar {

// The five 32-bit words of the window's motif hint property: flags,
// functions, decorations, input mode, status.
using MotifHints = std::array<std::uint32_t, 5>;

// A border and a title, no buttons, no window menu; the window can be moved.
MotifHints titleOnly();

// Writes the hints on the native window of `window` (a top-level window
// whose native window exists). Does nothing on platforms other than X11,
// nor in a build without xcb.
void apply(QWidget* window, const MotifHints& hints);

}  // namespace title_bar
