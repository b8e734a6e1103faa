// The sink in front of the system's debug-output channel; the same on every system.
#include "core/platform/debug_output.h"

#include <atomic>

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
  writeToSystemChannel(line);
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
