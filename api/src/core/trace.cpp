// Q77_SetTraceCallback and the report of one datagram.
//
// Two generations of (callback, user) alternate. A report announces itself in
// the counter of the generation it found current and reads that generation's
// pair; the setter fills the other pair, makes it current and waits until the
// old generation's counter is zero. So a report never sees a callback with
// another callback's user, and once the setter returns nobody runs the old
// callback. Nothing here allocates.
#include "core/trace.h"

#include "core/driver.h"
#include "core/platform/atomics.h"
#include "core/platform/socket.h"
#include "core/platform/thread.h"
#include "core/platform/timestamps.h"
#include "core/wire.h"

namespace q77 {

namespace detail {
std::uint32_t traceOn = 0;
}  // namespace detail

namespace {

struct TraceHook {
  Q77_TraceCallback callback;
  void* user;
};

TraceHook hooks[2];
std::uint32_t generation = 0;
std::int32_t running[2];
// 1 while a set is under way; sets are rare and short, so a second one waits its turn.
std::uint32_t setterBusy = 0;

// Announces a report in the current generation and returns it.
std::uint32_t enter() {
  for (;;) {
    const std::uint32_t current = platform::atomicLoadOrdered(generation);
    platform::atomicAddOrderedFetch(running[current & 1], 1);
    if (platform::atomicLoadOrdered(generation) == current) return current;
    platform::atomicAddOrderedFetch(running[current & 1], -1);
  }
}

std::uint32_t boardHandleOf(const MmSession& session) {
  return static_cast<std::uint32_t>(&session - driverGlobals().sessions);
}

void report(const Transaction& transaction, std::int32_t direction, std::uint32_t remoteAddress,
            const std::uint8_t* data, std::size_t length) {
  const std::uint32_t current = enter();
  const TraceHook hook = hooks[current & 1];
  if (hook.callback != nullptr) {
    const MmSession& session = *transaction.session;
    Q77_TraceDatagram datagram{};
    datagram.hbd = boardHandleOf(session);
    datagram.direction = direction;
    datagram.localAddress = platform::networkToHost32(session.localAddress);
    datagram.remoteAddress = platform::networkToHost32(remoteAddress);
    datagram.localPort = transaction.localPort;
    datagram.remotePort = static_cast<std::uint16_t>(wire::kFirstMmUdpPort + transaction.channel);
    datagram.length = static_cast<std::uint32_t>(length);
    datagram.data = data;
    datagram.monotonicNs = platform::monotonicNanoseconds();
    datagram.wallClockNs = platform::wallClockNanoseconds();
    hook.callback(&datagram, hook.user);
  }
  platform::atomicAddOrderedFetch(running[current & 1], -1);
}

}  // namespace

void detail::reportSent(const Transaction& transaction) {
  report(transaction, Q77_TRACE_SENT, transaction.session->mmAddress, transaction.command, transaction.commandLength);
}

void detail::reportReceived(const Transaction& transaction, std::uint32_t source) {
  report(transaction, Q77_TRACE_RECEIVED, source, transaction.response, transaction.responseLength);
}

}  // namespace q77

extern "C" Q77_API void Q77_SetTraceCallback(Q77_TraceCallback callback, void* user) {
  using namespace q77;
  while (platform::atomicExchange(setterBusy, 1) != 0) platform::threadYield();
  const std::uint32_t old = platform::atomicLoadOrdered(generation);
  // No report reads this pair: the last set waited for its generation to end.
  hooks[(old + 1) & 1] = TraceHook{callback, callback != nullptr ? user : nullptr};
  platform::atomicStoreOrdered(generation, old + 1);
  __atomic_store_n(&detail::traceOn, callback != nullptr ? 1u : 0u, __ATOMIC_RELAXED);
  // Reports of the old generation are inside a callback; they end when it returns.
  while (platform::atomicLoadOrdered(running[old & 1]) != 0) platform::threadYield();
  platform::atomicStoreOrdered(setterBusy, 0);
}
