// Room for the operating system's own lock, condition and thread objects
// inside the library's plain records, so that no system header reaches the
// files that include those records. Each system's implementation checks that
// its objects fit.
#pragma once

#include <cstddef>

namespace q77::platform {

inline constexpr std::size_t kNativeLockBytes = 64;
inline constexpr std::size_t kNativeConditionBytes = 64;
inline constexpr std::size_t kNativeAlignment = 16;

struct alignas(kNativeAlignment) NativeLock {
  unsigned char bytes[kNativeLockBytes];
};

struct alignas(kNativeAlignment) NativeCondition {
  unsigned char bytes[kNativeConditionBytes];
};

}  // namespace q77::platform
