#include <pthread.h>

#include "core/platform/failure.h"
#include "core/platform/mutex.h"

namespace q77::platform {

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(NativeLock) && alignof(pthread_mutex_t) <= alignof(NativeLock));

pthread_mutex_t* nativeOf(Mutex& mutex) { return reinterpret_cast<pthread_mutex_t*>(mutex.native.bytes); }

}  // namespace

bool mutexCreate(Mutex& mutex) {
  if (pthread_mutex_init(nativeOf(mutex), nullptr) != 0) return false;
  mutex.exists = 1;
  return true;
}

void mutexDestroy(Mutex& mutex) {
  if (!mutex.exists) return;
  if (const int result = pthread_mutex_destroy(nativeOf(mutex)); result != 0) reportFailure("pthread_mutex_destroy", result);
  mutex.exists = 0;
}

void mutexLock(Mutex& mutex) {
  if (const int result = pthread_mutex_lock(nativeOf(mutex)); result != 0) failedBeyondRepair("pthread_mutex_lock", result);
}

void mutexUnlock(Mutex& mutex) {
  if (const int result = pthread_mutex_unlock(nativeOf(mutex)); result != 0)
    failedBeyondRepair("pthread_mutex_unlock", result);
}

}  // namespace q77::platform
