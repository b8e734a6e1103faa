// Counting semaphore with an initial and a maximum count and a timed wait,
// living inside a plain record and created and destroyed explicitly.
#pragma once

#include <cstdint>

#include "core/platform/native_storage.h"

namespace q77::platform {

// A wait time meaning "no limit".
inline constexpr std::int32_t kWaitForever = -1;

struct Semaphore {
  NativeLock lock;
  NativeCondition changed;
  std::int32_t count;
  std::int32_t maximum;
  std::uint32_t exists;  // 1 between a successful create and destroy
};

bool semaphoreCreate(Semaphore& semaphore, std::int32_t initial, std::int32_t maximum);
// Does nothing when the semaphore does not exist.
void semaphoreDestroy(Semaphore& semaphore);
// Takes one count, waiting up to waitMs milliseconds (0 only tries, kWaitForever
// or any negative value waits without limit). True when a count was taken.
bool semaphoreWait(Semaphore& semaphore, std::int32_t waitMs);
// Gives back one count; false (and no change) when the count is at its maximum.
bool semaphoreRelease(Semaphore& semaphore);

}  // namespace q77::platform
