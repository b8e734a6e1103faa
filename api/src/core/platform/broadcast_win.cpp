#include <windows.h>

#include "core/platform/broadcast.h"
#include "core/platform/failure.h"
#include "core/platform/timestamps.h"

namespace q77::platform {

namespace {

static_assert(sizeof(SRWLOCK) <= sizeof(NativeLock) && alignof(SRWLOCK) <= alignof(NativeLock));
static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(NativeCondition) &&
              alignof(CONDITION_VARIABLE) <= alignof(NativeCondition));

SRWLOCK* lockOf(Broadcast& broadcast) { return reinterpret_cast<SRWLOCK*>(broadcast.lock.bytes); }
CONDITION_VARIABLE* conditionOf(Broadcast& broadcast) {
  return reinterpret_cast<CONDITION_VARIABLE*>(broadcast.changed.bytes);
}

constexpr std::uint64_t kNanosecondsPerMs = 1000000;

void sleepOn(Broadcast& broadcast, DWORD waitMs) {
  if (SleepConditionVariableSRW(conditionOf(broadcast), lockOf(broadcast), waitMs, 0)) return;
  const DWORD error = GetLastError();
  if (error != ERROR_TIMEOUT) failedBeyondRepair("SleepConditionVariableSRW", static_cast<long>(error));
}

}  // namespace

bool broadcastCreate(Broadcast& broadcast) {
  InitializeSRWLock(lockOf(broadcast));
  InitializeConditionVariable(conditionOf(broadcast));
  broadcast.generation = 0;
  broadcast.exists = 1;
  return true;
}

void broadcastDestroy(Broadcast& broadcast) { broadcast.exists = 0; }

// Moved on only under the lock, so a waiter that compares under the lock misses no move.
std::uint32_t broadcastGeneration(Broadcast& broadcast) {
  return __atomic_load_n(&broadcast.generation, __ATOMIC_SEQ_CST);
}

bool broadcastWaitPast(Broadcast& broadcast, std::uint32_t seen, std::int32_t waitMs) {
  AcquireSRWLockExclusive(lockOf(broadcast));
  if (waitMs < 0) {
    while (broadcast.generation == seen) sleepOn(broadcast, INFINITE);
  } else if (waitMs > 0 && broadcast.generation == seen) {
    // Wakes may come early or without a change: the deadline is kept here.
    const std::uint64_t deadline = monotonicNanoseconds() + static_cast<std::uint64_t>(waitMs) * kNanosecondsPerMs;
    while (broadcast.generation == seen) {
      const std::uint64_t now = monotonicNanoseconds();
      if (now >= deadline) break;
      sleepOn(broadcast, static_cast<DWORD>((deadline - now + kNanosecondsPerMs - 1) / kNanosecondsPerMs));
    }
  }
  const bool moved = broadcast.generation != seen;
  ReleaseSRWLockExclusive(lockOf(broadcast));
  return moved;
}

void broadcastNotify(Broadcast& broadcast) {
  AcquireSRWLockExclusive(lockOf(broadcast));
  __atomic_store_n(&broadcast.generation, broadcast.generation + 1, __ATOMIC_SEQ_CST);
  WakeAllConditionVariable(conditionOf(broadcast));
  ReleaseSRWLockExclusive(lockOf(broadcast));
}

}  // namespace q77::platform
