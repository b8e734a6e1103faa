// A generation count under a lock that wakes every thread waiting for it to
// move on, living inside a plain record and created and destroyed explicitly.
// Waiters read the generation, look at what they wait for, and then sleep
// until the generation differs from what they read: a change made between
// the look and the sleep is never missed.
#pragma once

#include <cstdint>

#include "core/platform/native_storage.h"

namespace q77::platform {

struct Broadcast {
  NativeLock lock;
  NativeCondition changed;
  std::uint32_t generation;
  std::uint32_t exists;  // 1 between a successful create and destroy
};

bool broadcastCreate(Broadcast& broadcast);
// Does nothing when it does not exist.
void broadcastDestroy(Broadcast& broadcast);
// The generation now.
std::uint32_t broadcastGeneration(Broadcast& broadcast);
// Waits up to waitMs milliseconds (negative: without limit, 0: only looks)
// for the generation to differ from seen; true when it does.
bool broadcastWaitPast(Broadcast& broadcast, std::uint32_t seen, std::int32_t waitMs);
// Moves the generation on and wakes every waiter.
void broadcastNotify(Broadcast& broadcast);

}  // namespace q77::platform
