// Atomic access to plain 32-bit record fields that several threads touch
// (session state, statistics counters, a transaction's taken flag, the
// driver's open flag and session table).
#pragma once

#include <cstdint>

namespace q77::platform {

inline void atomicIncrement(std::uint32_t& value) { __atomic_fetch_add(&value, 1u, __ATOMIC_RELAXED); }
// Counting calls under way, ordered with the flag they are checked against.
inline void atomicAddOrdered(std::uint32_t& value, std::uint32_t by) { __atomic_fetch_add(&value, by, __ATOMIC_SEQ_CST); }
inline void atomicSubtractOrdered(std::uint32_t& value, std::uint32_t by) {
  __atomic_fetch_sub(&value, by, __ATOMIC_SEQ_CST);
}
// Subtracts and returns the value left, in one step.
inline std::uint32_t atomicSubtractOrderedFetch(std::uint32_t& value, std::uint32_t by) {
  return __atomic_sub_fetch(&value, by, __ATOMIC_SEQ_CST);
}
inline std::int32_t atomicAddOrderedFetch(std::int32_t& value, std::int32_t by) {
  return __atomic_add_fetch(&value, by, __ATOMIC_SEQ_CST);
}
inline std::int32_t atomicLoadOrdered(const std::int32_t& value) { return __atomic_load_n(&value, __ATOMIC_SEQ_CST); }
inline std::uint32_t atomicLoadOrdered(const std::uint32_t& value) { return __atomic_load_n(&value, __ATOMIC_SEQ_CST); }
inline void atomicStoreOrdered(std::uint32_t& value, std::uint32_t v) { __atomic_store_n(&value, v, __ATOMIC_SEQ_CST); }
template <class T>
T* atomicLoadPointer(T* const& pointer) {
  return __atomic_load_n(&pointer, __ATOMIC_ACQUIRE);
}
template <class T>
void atomicStorePointer(T*& pointer, T* v) {
  __atomic_store_n(&pointer, v, __ATOMIC_RELEASE);
}
inline std::uint32_t atomicLoad(const std::uint32_t& value) { return __atomic_load_n(&value, __ATOMIC_ACQUIRE); }
inline void atomicStore(std::uint32_t& value, std::uint32_t v) { __atomic_store_n(&value, v, __ATOMIC_RELEASE); }
// Stores v and returns the value it replaced, in one step.
inline std::uint32_t atomicExchange(std::uint32_t& value, std::uint32_t v) {
  return __atomic_exchange_n(&value, v, __ATOMIC_ACQ_REL);
}
// The same, ordered with every other ordered access.
inline std::uint32_t atomicExchangeOrdered(std::uint32_t& value, std::uint32_t v) {
  return __atomic_exchange_n(&value, v, __ATOMIC_SEQ_CST);
}

}  // namespace q77::platform
