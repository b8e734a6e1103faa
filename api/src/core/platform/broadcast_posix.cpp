#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "core/platform/broadcast.h"
#include "core/platform/failure.h"

namespace q77::platform {

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(NativeLock) && alignof(pthread_mutex_t) <= alignof(NativeLock));
static_assert(sizeof(pthread_cond_t) <= sizeof(NativeCondition) &&
              alignof(pthread_cond_t) <= alignof(NativeCondition));

pthread_mutex_t* lockOf(Broadcast& broadcast) { return reinterpret_cast<pthread_mutex_t*>(broadcast.lock.bytes); }
pthread_cond_t* conditionOf(Broadcast& broadcast) {
  return reinterpret_cast<pthread_cond_t*>(broadcast.changed.bytes);
}

void lock(Broadcast& broadcast) {
  if (const int result = pthread_mutex_lock(lockOf(broadcast)); result != 0)
    failedBeyondRepair("pthread_mutex_lock", result);
}

void unlock(Broadcast& broadcast) {
  if (const int result = pthread_mutex_unlock(lockOf(broadcast)); result != 0)
    failedBeyondRepair("pthread_mutex_unlock", result);
}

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

bool broadcastCreate(Broadcast& broadcast) {
  if (pthread_mutex_init(lockOf(broadcast), nullptr) != 0) return false;
  pthread_condattr_t attributes;
  bool made = pthread_condattr_init(&attributes) == 0;
  // Timed waits run on the monotonic clock so that clock steps do not stretch them.
  made = made && pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
         pthread_cond_init(conditionOf(broadcast), &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!made) {
    pthread_mutex_destroy(lockOf(broadcast));
    return false;
  }
  broadcast.generation = 0;
  broadcast.exists = 1;
  return true;
}

void broadcastDestroy(Broadcast& broadcast) {
  if (!broadcast.exists) return;
  if (const int result = pthread_cond_destroy(conditionOf(broadcast)); result != 0)
    reportFailure("pthread_cond_destroy", result);
  if (const int result = pthread_mutex_destroy(lockOf(broadcast)); result != 0)
    reportFailure("pthread_mutex_destroy", result);
  broadcast.exists = 0;
}

// Moved on only under the lock, so a waiter that compares under the lock misses no move.
std::uint32_t broadcastGeneration(Broadcast& broadcast) {
  return __atomic_load_n(&broadcast.generation, __ATOMIC_SEQ_CST);
}

bool broadcastWaitPast(Broadcast& broadcast, std::uint32_t seen, std::int32_t waitMs) {
  lock(broadcast);
  if (waitMs < 0) {
    while (broadcast.generation == seen) {
      if (const int result = pthread_cond_wait(conditionOf(broadcast), lockOf(broadcast)); result != 0)
        failedBeyondRepair("pthread_cond_wait", result);
    }
  } else if (waitMs > 0 && broadcast.generation == seen) {
    const timespec deadline = deadlineAfter(waitMs);
    while (broadcast.generation == seen) {
      const int result = pthread_cond_timedwait(conditionOf(broadcast), lockOf(broadcast), &deadline);
      if (result == ETIMEDOUT) break;
      if (result != 0) failedBeyondRepair("pthread_cond_timedwait", result);
    }
  }
  const bool moved = broadcast.generation != seen;
  unlock(broadcast);
  return moved;
}

void broadcastNotify(Broadcast& broadcast) {
  lock(broadcast);
  __atomic_store_n(&broadcast.generation, broadcast.generation + 1, __ATOMIC_SEQ_CST);
  if (const int result = pthread_cond_broadcast(conditionOf(broadcast)); result != 0)
    failedBeyondRepair("pthread_cond_broadcast", result);
  unlock(broadcast);
}

}  // namespace q77::platform
