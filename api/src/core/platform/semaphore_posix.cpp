#include "core/platform/semaphore.h"

#include <cerrno>
#include <ctime>

namespace q77::platform {

namespace {

// The monotonic instant waitMs milliseconds from now.
timespec deadlineAfter(std::int32_t waitMs) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += waitMs / 1000;
  deadline.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace

bool semaphoreCreate(Semaphore& semaphore, std::int32_t initial, std::int32_t maximum) {
  if (initial < 0 || maximum < 1 || initial > maximum) return false;
  if (pthread_mutex_init(&semaphore.lock, nullptr) != 0) return false;
  pthread_condattr_t attributes;
  bool made = pthread_condattr_init(&attributes) == 0;
  // Timed waits run on the monotonic clock so that clock steps do not stretch them.
  made = made && pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
         pthread_cond_init(&semaphore.changed, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!made) {
    pthread_mutex_destroy(&semaphore.lock);
    return false;
  }
  semaphore.count = initial;
  semaphore.maximum = maximum;
  semaphore.exists = 1;
  return true;
}

void semaphoreDestroy(Semaphore& semaphore) {
  if (!semaphore.exists) return;
  pthread_cond_destroy(&semaphore.changed);
  pthread_mutex_destroy(&semaphore.lock);
  semaphore.exists = 0;
}

bool semaphoreWait(Semaphore& semaphore, std::int32_t waitMs) {
  pthread_mutex_lock(&semaphore.lock);
  if (waitMs < 0) {
    while (semaphore.count == 0) pthread_cond_wait(&semaphore.changed, &semaphore.lock);
  } else if (waitMs > 0 && semaphore.count == 0) {
    const timespec deadline = deadlineAfter(waitMs);
    while (semaphore.count == 0) {
      if (pthread_cond_timedwait(&semaphore.changed, &semaphore.lock, &deadline) == ETIMEDOUT) break;
    }
  }
  const bool taken = semaphore.count > 0;
  if (taken) --semaphore.count;
  pthread_mutex_unlock(&semaphore.lock);
  return taken;
}

bool semaphoreRelease(Semaphore& semaphore) {
  pthread_mutex_lock(&semaphore.lock);
  const bool released = semaphore.count < semaphore.maximum;
  if (released) {
    ++semaphore.count;
    pthread_cond_signal(&semaphore.changed);
  }
  pthread_mutex_unlock(&semaphore.lock);
  return released;
}

}  // namespace q77::platform
