// Drops the offscreen platform's warnings that it keeps no window hints: they
// say nothing about a headless run, and read like failures in its output.
#pragma once

namespace quiet_offscreen {

// Installs the filter before the QApplication exists; every other message
// goes to the handler that was in place, or to standard error.
void install();

}  // namespace quiet_offscreen
