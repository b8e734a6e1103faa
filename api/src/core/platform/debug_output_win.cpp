#include <windows.h>

#include <cstring>

#include "core/platform/debug_output.h"

namespace q77::platform {

void writeToSystemChannel(const char* line) {
  // The debugger's channel always: a debugger or a viewer of that channel
  // shows the line whether or not the host has a console.
  OutputDebugStringA(line);
  // Standard error as well when the process has one (a console, a pipe or a
  // file); a windowed host without one gets the debugger's channel only.
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE || GetFileType(error) == FILE_TYPE_UNKNOWN) return;
  const std::size_t length = std::strlen(line);
  std::size_t written = 0;
  while (written < length) {
    DWORD n = 0;
    if (!WriteFile(error, line + written, static_cast<DWORD>(length - written), &n, nullptr) || n == 0) break;
    written += n;
  }
}

}  // namespace q77::platform
