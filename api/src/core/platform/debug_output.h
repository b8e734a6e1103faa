// The debug-output channel: each line is written whole to the system's
// channel (standard error on POSIX; the debugger channel, and standard error
// when the process has one, on Windows). Tests put a sink in front of it to
// capture the lines.
#pragma once

namespace q77::platform {

using DebugSink = void (*)(const char* line, void* context);

// Writes one line (the caller ends it with "\n" when it wants one).
void debugLine(const char* line);
// Sends every later line to sink instead of the system's channel; a null sink restores the channel.
void setDebugSink(DebugSink sink, void* context);

// The system's channel itself (debug_output_posix.cpp or debug_output_win.cpp).
void writeToSystemChannel(const char* line);

}  // namespace q77::platform
