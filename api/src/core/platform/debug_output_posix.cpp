#include "core/platform/debug_output.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace q77::platform {

namespace {

struct SinkBinding {
  DebugSink sink;
  void* context;
};

std::atomic<SinkBinding*> currentSink{nullptr};
SinkBinding installedSink{};

}  // namespace

void debugLine(const char* line) {
  if (SinkBinding* binding = currentSink.load(std::memory_order_acquire)) {
    binding->sink(line, binding->context);
    return;
  }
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

void setDebugSink(DebugSink sink, void* context) {
  if (sink == nullptr) {
    currentSink.store(nullptr, std::memory_order_release);
    return;
  }
  currentSink.store(nullptr, std::memory_order_release);
  installedSink = SinkBinding{sink, context};
  currentSink.store(&installedSink, std::memory_order_release);
}

}  // namespace q77::platform
