#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "core/platform/failure.h"
#include "core/platform/semaphore.h"

namespace q77::platform {

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(NativeLock) && alignof(pthread_mutex_t) <= alignof(NativeLock));
static_assert(sizeof(pthread_cond_t) <= sizeof(NativeCondition) &&
              alignof(pthread_cond_t) <= alignof(NativeCondition));

pthread_mutex_t* lockOf(Semaphore& semaphore) { return reinterpret_cast<pthread_mutex_t*>(semaphore.lock.bytes); }
pthread_cond_t* conditionOf(Semaphore& semaphore) {
  return reinterpret_cast<pthread_cond_t*>(semaphore.changed.bytes);
}

void lock(Semaphore& semaphore) {
  if (const int result = pthread_mutex_lock(lockOf(semaphore)); result != 0)
    failedBeyondRepair("pthread_mutex_lock", result);
}

void unlock(Semaphore& semaphore) {
  if (const int result = pthread_mutex_unlock(lockOf(semaphore)); result != 0)
    failedBeyondRepair("pthread_mutex_unlock", result);
}

// The monotonic instant waitMs milliseconds from now.
timespec deadlineAfter(std::int32_t waitMs) {
  timespec deadline{};
  if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) failedBeyondRepair("clock_gettime", errno);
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
  if (pthread_mutex_init(lockOf(semaphore), nullptr) != 0) return false;
  pthread_condattr_t attributes;
  bool made = pthread_condattr_init(&attributes) == 0;
  // Timed waits run on the monotonic clock so that clock steps do not stretch them.
  made = made && pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
         pthread_cond_init(conditionOf(semaphore), &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!made) {
    pthread_mutex_destroy(lockOf(semaphore));
    return false;
  }
  semaphore.count = initial;
  semaphore.maximum = maximum;
  semaphore.exists = 1;
  return true;
}

void semaphoreDestroy(Semaphore& semaphore) {
  if (!semaphore.exists) return;
  if (const int result = pthread_cond_destroy(conditionOf(semaphore)); result != 0)
    reportFailure("pthread_cond_destroy", result);
  if (const int result = pthread_mutex_destroy(lockOf(semaphore)); result != 0)
    reportFailure("pthread_mutex_destroy", result);
  semaphore.exists = 0;
}

bool semaphoreWait(Semaphore& semaphore, std::int32_t waitMs) {
  lock(semaphore);
  if (waitMs < 0) {
    while (semaphore.count == 0) {
      if (const int result = pthread_cond_wait(conditionOf(semaphore), lockOf(semaphore)); result != 0)
        failedBeyondRepair("pthread_cond_wait", result);
    }
  } else if (waitMs > 0 && semaphore.count == 0) {
    const timespec deadline = deadlineAfter(waitMs);
    while (semaphore.count == 0) {
      const int result = pthread_cond_timedwait(conditionOf(semaphore), lockOf(semaphore), &deadline);
      if (result == ETIMEDOUT) break;
      if (result != 0) failedBeyondRepair("pthread_cond_timedwait", result);
    }
  }
  const bool taken = semaphore.count > 0;
  if (taken) --semaphore.count;
  unlock(semaphore);
  return taken;
}

bool semaphoreRelease(Semaphore& semaphore) {
  lock(semaphore);
  const bool released = semaphore.count < semaphore.maximum;
  if (released) {
    ++semaphore.count;
    if (const int result = pthread_cond_signal(conditionOf(semaphore)); result != 0)
      failedBeyondRepair("pthread_cond_signal", result);
  }
  unlock(semaphore);
  return released;
}

}  // namespace q77::platform
