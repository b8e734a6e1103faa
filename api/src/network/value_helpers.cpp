// Casts, copies and shifts for host languages that have none of their own.
#include <cstring>

#include "q7700.h"

extern "C" Q77_API intptr_t Q77_CastAsLong(intptr_t value) { return value; }

extern "C" Q77_API intptr_t Q77_CastAsShort(intptr_t value) { return value; }

extern "C" Q77_API void Q77_CopyAny(void* destination, const void* source, int32_t length) {
  // A negative length would turn into a huge unsigned count: copy nothing instead.
  if (length <= 0 || destination == nullptr || source == nullptr) return;
  std::memcpy(destination, source, static_cast<std::size_t>(length));
}

extern "C" Q77_API uint32_t Q77_Bitmask(uint32_t n) { return 1u << (n % 32u); }
