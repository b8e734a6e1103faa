// Waiting for the first of several started transactions, on any sessions:
// one thread keeps exchanges with many MMs in flight and takes each as it ends.
#include <cstdint>

#include "core/driver.h"
#include "core/lifecycle.h"
#include "core/platform/atomics.h"
#include "core/platform/broadcast.h"
#include "core/platform/timestamps.h"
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

std::uint32_t waitFirst(const Q77_HTRANSACT* transactions, std::uint32_t count, std::int32_t waitMs,
                        std::uint32_t* indexOut) {
  DriverGlobals& globals = driverGlobals();
  const std::uint64_t deadlineNs =
      waitMs > 0 ? platform::monotonicNanoseconds() + static_cast<std::uint64_t>(waitMs) * kNanosecondsPerMs : 0;
  // Counted before the first look, so that an exchange ending after it notifies.
  platform::atomicAddOrdered(globals.firstWaiters, 1);
  std::uint32_t result = Q77_ERR_PENDING;
  for (;;) {
    const std::uint32_t seen = platform::broadcastGeneration(globals.exchangesEnded);
    const std::uint32_t index = firstOver(transactions, count);
    if (index < count) {
      *indexOut = index;
      result = Q77_ERR_NONE;
      break;
    }
    const std::int32_t left = waitMs < 0 ? platform::kWaitForever : waitMs == 0 ? 0 : msUntil(deadlineNs);
    if (left == 0) break;
    platform::broadcastWaitPast(globals.exchangesEnded, seen, left);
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
