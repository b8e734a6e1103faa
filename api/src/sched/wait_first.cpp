// Waiting for the first of several started transactions, on any sessions:
// one thread keeps exchanges with many MMs in flight and takes each as it
// ends. Exchanges sent on the caller's thread are received here, all at once
// in one wait on their sockets; the others' ends wake the wait.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/driver.h"
#include "core/lifecycle.h"
#include "core/platform/atomics.h"
#include "core/platform/broadcast.h"
#include "core/platform/clock.h"
#include "core/platform/socket.h"
#include "core/platform/timestamps.h"
#include "core/transport.h"
#include "sched/pool.h"

namespace q77 {

namespace {

constexpr std::uint64_t kNanosecondsPerMs = 1000000;

// The index of the first transaction whose exchange is over (it never went
// out, or it has ended); count when none is.
std::uint32_t firstOver(const Q77_HTRANSACT* transactions, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (exchangeOver(*transactions[i])) return i;
  }
  return count;
}

// Milliseconds left until deadlineNs, rounded up; 0 once it has passed.
std::int32_t msUntil(std::uint64_t deadlineNs) {
  const std::uint64_t now = platform::monotonicNanoseconds();
  if (now >= deadlineNs) return 0;
  return static_cast<std::int32_t>((deadlineNs - now + kNanosecondsPerMs - 1) / kNanosecondsPerMs);
}

// While it also watches sockets, how long a wait leaves exchanges that other
// threads carry unlooked at (their ends wake only a wait that watches no socket).
constexpr std::int32_t kSliceMs = 1;

// The transactions of one look that this thread claimed, and their sockets.
struct Claims {
  Transaction* transactions[platform::kMaxWaitSockets];
  std::uint32_t indexes[platform::kMaxWaitSockets];
  platform::UdpSocket* sockets[platform::kMaxWaitSockets];
  std::uint8_t readable[platform::kMaxWaitSockets];
  std::size_t count = 0;
};

// Claims every transaction sent on its caller's thread that nobody carries,
// as many as one wait can watch, looking from index first on (round the end);
// true when others remain out. Returns in next where the following look
// starts: behind the last claimed when the claims were full, so that more
// than one wait's worth are watched in turns.
bool claimAwaited(const Q77_HTRANSACT* transactions, std::uint32_t count, std::uint32_t first, Claims& claims,
                  std::uint32_t& next) {
  bool othersOut = false;
  next = first;
  for (std::uint32_t n = 0, i = first; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
    Transaction& t = *transactions[i];
    if (claims.count < platform::kMaxWaitSockets && phaseOf(t) == PHASE_AWAITING && claim(t)) {
      claims.transactions[claims.count] = &t;
      claims.indexes[claims.count] = i;
      claims.sockets[claims.count] = &t.socket;
      ++claims.count;
      if (claims.count == platform::kMaxWaitSockets) next = i + 1 == count ? 0 : i + 1;
    } else if (!exchangeOver(t)) {
      othersOut = true;
    }
  }
  return othersOut;
}

// Watches the claimed sockets up to leftMs (negative: until the first try
// deadline), carries on every exchange with a datagram or a passed deadline
// and hands the others back. The lowest index of those that ended; count when none did.
std::uint32_t watchClaimed(Claims& claims, std::int32_t leftMs, bool othersOut, std::uint32_t count) {
  std::int64_t now = platform::monotonicNs();
  std::int64_t waitMs = leftMs < 0 ? INT32_MAX : leftMs;
  for (std::size_t k = 0; k < claims.count; ++k) {
    const std::int64_t untilDeadline = platform::atomicLoadOrdered(claims.transactions[k]->tryDeadlineNs) - now;
    waitMs = std::min<std::int64_t>(waitMs, platform::millisecondsCovering(untilDeadline));
  }
  if (othersOut) waitMs = std::min<std::int64_t>(waitMs, kSliceMs);
  if (platform::udpWaitReadable(claims.sockets, claims.count, static_cast<std::int32_t>(waitMs), claims.readable) < 0) {
    // Look at each of them instead.
    for (std::size_t k = 0; k < claims.count; ++k) claims.readable[k] = 1;
  }
  now = platform::monotonicNs();
  std::uint32_t ended = count;
  for (std::size_t k = 0; k < claims.count; ++k) {
    Transaction& t = *claims.transactions[k];
    if (claims.readable[k] == 1 || platform::atomicLoadOrdered(t.tryDeadlineNs) <= now) {
      if (carryOn(t, 0)) ended = std::min(ended, claims.indexes[k]);
    } else {
      rearm(t);
    }
  }
  claims.count = 0;
  return ended;
}

std::uint32_t waitFirst(const Q77_HTRANSACT* transactions, std::uint32_t count, std::int32_t waitMs,
                        std::uint32_t* indexOut) {
  DriverGlobals& globals = driverGlobals();
  const std::uint64_t deadlineNs =
      waitMs > 0 ? platform::monotonicNanoseconds() + static_cast<std::uint64_t>(waitMs) * kNanosecondsPerMs : 0;
  // Counted before the first look, so that an exchange ending after it notifies.
  platform::atomicAddOrdered(globals.firstWaiters, 1);
  std::uint32_t result = Q77_ERR_PENDING;
  Claims claims;
  std::uint32_t firstToClaim = 0;
  for (;;) {
    const std::uint32_t seen = platform::broadcastGeneration(globals.exchangesEnded);
    std::uint32_t index = firstOver(transactions, count);
    const std::int32_t left = waitMs < 0 ? platform::kWaitForever : waitMs == 0 ? 0 : msUntil(deadlineNs);
    if (index == count) {
      // Exchanges sent on their callers' threads are received here; the
      // others' ends are told by the threads that carry them.
      const bool othersOut = claimAwaited(transactions, count, firstToClaim, claims, firstToClaim);
      if (claims.count > 0) {
        index = watchClaimed(claims, left, othersOut, count);
      } else if (left != 0) {
        platform::broadcastWaitPast(globals.exchangesEnded, seen, left);
        continue;
      }
    }
    if (index < count) {
      *indexOut = index;
      result = Q77_ERR_NONE;
      break;
    }
    if (left == 0) break;
  }
  platform::atomicSubtractOrdered(globals.firstWaiters, 1);
  return result;
}

}  // namespace

}  // namespace q77

extern "C" Q77_API uint32_t Q77_SchedExecuteWaitFirst(const Q77_HTRANSACT* transactions, uint32_t count,
                                                      int32_t waitMs, uint32_t* indexOut) {
  if (transactions == nullptr || indexOut == nullptr || count == 0) return Q77_ERR_BAD_ARGUMENT;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (q77::validate(transactions[i]) == nullptr) {
      *indexOut = i;
      return Q77_ERR_BAD_TRANSACTION;
    }
  }
  return q77::waitFirst(transactions, count, waitMs, indexOut);
}
