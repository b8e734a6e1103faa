#include "core/platform/thread.h"

namespace q77::platform {

namespace {

// The I/O worker bodies are small; a modest stack keeps thread starts
// cheap and lets the platform reuse cached stacks.
constexpr size_t kStackBytes = 512 * 1024;

}  // namespace

bool threadStart(Thread& thread, ThreadBody body, void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackBytes);
  const bool started = pthread_create(&thread.native, &attributes, body, argument) == 0;
  pthread_attr_destroy(&attributes);
  if (started) thread.exists = 1;
  return started;
}

bool threadStartDetached(ThreadBody body, void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t native;
  const bool started = pthread_create(&native, &attributes, body, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

void threadJoin(Thread& thread) {
  if (!thread.exists) return;
  pthread_join(thread.native, nullptr);
  thread.exists = 0;
}

}  // namespace q77::platform
