#include <windows.h>

#include "core/platform/failure.h"
#include "core/platform/semaphore.h"
#include "core/platform/timestamps.h"

namespace q77::platform {

namespace {

// A count under a slim lock with a condition variable, as on POSIX: both live
// in the record and wait in the process, without a kernel object.
static_assert(sizeof(SRWLOCK) <= sizeof(NativeLock) && alignof(SRWLOCK) <= alignof(NativeLock));
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(NativeCondition) &&
              alignof(CONDITION_VARIABLE) <= alignof(NativeCondition));

SRWLOCK* lockOf(Semaphore& semaphore) { return reinterpret_cast<SRWLOCK*>(semaphore.lock.bytes); }
CONDITION_VARIABLE* conditionOf(Semaphore& semaphore) {
  return reinterpret_cast<CONDITION_VARIABLE*>(semaphore.changed.bytes);
}

constexpr std::uint64_t kNanosecondsPerMs = 1000000;

// Sleeps on the condition for up to waitMs; false when the wait timed out.
bool sleepOn(Semaphore& semaphore, DWORD waitMs) {
  if (SleepConditionVariableSRW(conditionOf(semaphore), lockOf(semaphore), waitMs, 0)) return true;
  const DWORD error = GetLastError();
  if (error != ERROR_TIMEOUT) failedBeyondRepair("SleepConditionVariableSRW", static_cast<long>(error));
  return false;
}

}  // namespace

bool semaphoreCreate(Semaphore& semaphore, std::int32_t initial, std::int32_t maximum) {
  if (initial < 0 || maximum < 1 || initial > maximum) return false;
  InitializeSRWLock(lockOf(semaphore));
  InitializeConditionVariable(conditionOf(semaphore));
  semaphore.count = initial;
  semaphore.maximum = maximum;
  semaphore.exists = 1;
  return true;
}

void semaphoreDestroy(Semaphore& semaphore) { semaphore.exists = 0; }

bool semaphoreWait(Semaphore& semaphore, std::int32_t waitMs) {
  AcquireSRWLockExclusive(lockOf(semaphore));
  if (waitMs < 0) {
    while (semaphore.count == 0) sleepOn(semaphore, INFINITE);
  } else if (waitMs > 0 && semaphore.count == 0) {
    // Wakes may come early or without a release: the deadline is kept here.
    const std::uint64_t deadline = monotonicNanoseconds() + static_cast<std::uint64_t>(waitMs) * kNanosecondsPerMs;
    while (semaphore.count == 0) {
      const std::uint64_t now = monotonicNanoseconds();
      if (now >= deadline) break;
      const std::uint64_t leftMs = (deadline - now + kNanosecondsPerMs - 1) / kNanosecondsPerMs;
      sleepOn(semaphore, static_cast<DWORD>(leftMs));
    }
  }
  const bool taken = semaphore.count > 0;
  if (taken) --semaphore.count;
  ReleaseSRWLockExclusive(lockOf(semaphore));
  return taken;
}

bool semaphoreRelease(Semaphore& semaphore) {
  AcquireSRWLockExclusive(lockOf(semaphore));
  const bool released = semaphore.count < semaphore.maximum;
  if (released) {
    ++semaphore.count;
    WakeConditionVariable(conditionOf(semaphore));
  }
  ReleaseSRWLockExclusive(lockOf(semaphore));
  return released;
}

}  // namespace q77::platform
