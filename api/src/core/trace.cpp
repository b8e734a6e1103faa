// Q77_SetTraceCallback and the report of one datagram.
//
// Two generations of (callback, user) alternate. A report announces itself in
// the counter of the generation it found current and reads that generation's
// pair; the setter fills the other pair, makes it current and waits until the
// old generation's counter is zero. So a report never sees a callback with
// another callback's user, and once the setter returns nobody runs the old
// callback. Nothing here allocates.
#include "core/trace.h"

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/driver.h"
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
std::atomic<std::uint32_t> generation{0};
std::atomic<std::int32_t> running[2];
std::mutex setterLock;

// Announces a report in the current generation and returns it.
std::uint32_t enter() {
  for (;;) {
    const std::uint32_t current = generation.load();
    running[current & 1].fetch_add(1);
    if (generation.load() == current) return current;
    running[current & 1].fetch_sub(1);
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
    datagram.localAddress = ntohl(session.localAddress);
    datagram.remoteAddress = ntohl(remoteAddress);
    datagram.localPort = transaction.localPort;
    datagram.remotePort = static_cast<std::uint16_t>(wire::kFirstMmUdpPort + transaction.channel);
    datagram.length = static_cast<std::uint32_t>(length);
    datagram.data = data;
    datagram.monotonicNs = platform::monotonicNanoseconds();
    datagram.wallClockNs = platform::wallClockNanoseconds();
    hook.callback(&datagram, hook.user);
  }
  running[current & 1].fetch_sub(1);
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
  std::lock_guard<std::mutex> guard(setterLock);
  const std::uint32_t old = generation.load();
  // No report reads this pair: the last set waited for its generation to end.
  hooks[(old + 1) & 1] = TraceHook{callback, callback != nullptr ? user : nullptr};
  generation.store(old + 1);
  __atomic_store_n(&detail::traceOn, callback != nullptr ? 1u : 0u, __ATOMIC_RELAXED);
  while (running[old & 1].load() != 0) std::this_thread::yield();
}
