// The trace of datagrams: the transport reports each datagram it sends or
// receives here. While no callback is set, a report costs one load and one
// well-predicted branch; the rest stays out of line.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

namespace detail {
// 1 while a trace callback is set (read without ordering: the report
// re-reads the callback itself).
extern std::uint32_t traceOn;
// Out of line and marked cold, so that the transport's code around a report
// stays as it is without one.
[[gnu::cold, gnu::noinline]] void reportSent(const Transaction& transaction);
[[gnu::cold, gnu::noinline]] void reportReceived(const Transaction& transaction, std::uint32_t source);
}  // namespace detail

// The datagram just sent on the transaction's socket to its MM port.
inline void traceSent(const Transaction& transaction) {
  if (__builtin_expect(__atomic_load_n(&detail::traceOn, __ATOMIC_RELAXED) != 0, 0)) detail::reportSent(transaction);
}

// The datagram just read into the transaction's response, from source
// (network byte order).
inline void traceReceived(const Transaction& transaction, std::uint32_t source) {
  if (__builtin_expect(__atomic_load_n(&detail::traceOn, __ATOMIC_RELAXED) != 0, 0))
    detail::reportReceived(transaction, source);
}

}  // namespace q77
