#include "core/platform/mutex.h"

namespace q77::platform {

bool mutexCreate(Mutex& mutex) {
  if (pthread_mutex_init(&mutex.native, nullptr) != 0) return false;
  mutex.exists = 1;
  return true;
}

void mutexDestroy(Mutex& mutex) {
  if (!mutex.exists) return;
  pthread_mutex_destroy(&mutex.native);
  mutex.exists = 0;
}

void mutexLock(Mutex& mutex) { pthread_mutex_lock(&mutex.native); }

void mutexUnlock(Mutex& mutex) { pthread_mutex_unlock(&mutex.native); }

}  // namespace q77::platform
