#include "core/platform/failure.h"

#include <cstdio>
#include <cstdlib>

#include "core/platform/debug_output.h"

namespace q77::platform {

namespace {

void writeLine(const char* what, const char* call, long code) {
  char line[160];
  std::snprintf(line, sizeof line, "q7700: %s %s failed (%ld)\n", what, call, code);
  debugLine(line);
}

}  // namespace

void failedBeyondRepair(const char* call, long code) {
  writeLine("fatal:", call, code);
  std::abort();
}

void reportFailure(const char* call, long code) { writeLine("system call", call, code); }

}  // namespace q77::platform
