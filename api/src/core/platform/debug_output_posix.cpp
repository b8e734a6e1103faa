#include <unistd.h>

#include <cstring>

#include "core/platform/debug_output.h"

namespace q77::platform {

void writeToSystemChannel(const char* line) {
  // One write call for the whole line (more only after a short write), so
  // lines written at the same time by several threads do not interleave.
  const std::size_t length = std::strlen(line);
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(STDERR_FILENO, line + written, length - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace q77::platform
