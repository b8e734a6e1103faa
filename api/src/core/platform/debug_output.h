// The debug-output channel: each line is written whole to standard error.
// Tests put a sink in front of it to capture the lines.
#pragma once

namespace q77::platform {

using DebugSink = void (*)(const char* line, void* context);

// Writes one line (the caller ends it with "\n" when it wants one).
void debugLine(const char* line);
// Sends every later line to sink instead of standard error; a null sink restores standard error.
void setDebugSink(DebugSink sink, void* context);

}  // namespace q77::platform
