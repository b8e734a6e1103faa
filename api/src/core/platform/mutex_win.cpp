#include <windows.h>

#include "core/platform/mutex.h"

namespace q77::platform {

namespace {

// A slim reader/writer lock taken exclusively: no kernel object, nothing to free.
static_assert(sizeof(SRWLOCK) <= sizeof(NativeLock) && alignof(SRWLOCK) <= alignof(NativeLock));

SRWLOCK* nativeOf(Mutex& mutex) { return reinterpret_cast<SRWLOCK*>(mutex.native.bytes); }

}  // namespace

bool mutexCreate(Mutex& mutex) {
  InitializeSRWLock(nativeOf(mutex));
  mutex.exists = 1;
  return true;
}

void mutexDestroy(Mutex& mutex) { mutex.exists = 0; }

void mutexLock(Mutex& mutex) { AcquireSRWLockExclusive(nativeOf(mutex)); }

void mutexUnlock(Mutex& mutex) { ReleaseSRWLockExclusive(nativeOf(mutex)); }

}  // namespace q77::platform
