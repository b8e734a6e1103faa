// Atomic access to plain 32-bit record fields that several threads touch
// (session state, statistics counters, a transaction's taken flag).
#pragma once

#include <cstdint>

namespace q77::platform {

inline void atomicIncrement(std::uint32_t& value) { __atomic_fetch_add(&value, 1u, __ATOMIC_RELAXED); }
inline std::uint32_t atomicLoad(const std::uint32_t& value) { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }
inline void atomicStore(std::uint32_t& value, std::uint32_t v) { __atomic_store_n(&value, v, __ATOMIC_RELEASE); }
// Stores v and returns the value it replaced, in one step.
inline std::uint32_t atomicExchange(std::uint32_t& value, std::uint32_t v) {
  return __atomic_exchange_n(&value, v, __ATOMIC_ACQ_REL);
}

}  // namespace q77::platform
