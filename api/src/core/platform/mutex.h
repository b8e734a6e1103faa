// Mutual-exclusion lock that lives inside a plain record (the session block)
// and is created and destroyed explicitly, so "exists" can be tested.
#pragma once

#include <cstdint>

#include "core/platform/native_storage.h"

namespace q77::platform {

struct Mutex {
  NativeLock native;
  std::uint32_t exists;  // 1 between a successful create and destroy
};

bool mutexCreate(Mutex& mutex);
// Does nothing when the lock does not exist.
void mutexDestroy(Mutex& mutex);
void mutexLock(Mutex& mutex);
void mutexUnlock(Mutex& mutex);

// Holds a lock for one scope.
class LockGuard {
 public:
  explicit LockGuard(Mutex& mutex) : mutex_(mutex) { mutexLock(mutex_); }
  ~LockGuard() { mutexUnlock(mutex_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace q77::platform
