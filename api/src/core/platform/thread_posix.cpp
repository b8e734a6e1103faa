#include <pthread.h>
#include <sched.h>

#include "core/platform/failure.h"
#include "core/platform/thread.h"

namespace q77::platform {

namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

// The I/O worker bodies are small; a modest stack keeps thread starts
// cheap and lets the platform reuse cached stacks.
constexpr size_t kStackBytes = 512 * 1024;

}  // namespace

bool threadStart(Thread& thread, ThreadBody body, void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t native{};
  const bool started = pthread_attr_setstacksize(&attributes, kStackBytes) == 0 &&
                       pthread_create(&native, &attributes, body, argument) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  thread.native = static_cast<std::uintptr_t>(native);
  thread.body = body;
  thread.argument = argument;
  thread.exists = 1;
  return true;
}

void threadJoin(Thread& thread) {
  if (!thread.exists) return;
  if (const int result = pthread_join(static_cast<pthread_t>(thread.native), nullptr); result != 0)
    reportFailure("pthread_join", result);
  thread.exists = 0;
}

void threadYield() { sched_yield(); }

}  // namespace q77::platform
