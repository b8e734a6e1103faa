// The phase of a transaction and its changes, in one place.
#include "core/lifecycle.h"

#include "core/driver.h"
#include "core/platform/atomics.h"
#include "core/platform/broadcast.h"
#include "core/platform/semaphore.h"

namespace q77 {

namespace {

void enter(Transaction& t, Phase phase) { platform::atomicStoreOrdered(t.phase, phase); }

}  // namespace

Phase phaseOf(const Transaction& t) { return static_cast<Phase>(platform::atomicLoadOrdered(t.phase)); }

bool isTaken(const Transaction& t) { return phaseOf(t) != PHASE_RELEASED; }

bool isStarted(const Transaction& t) { return phaseOf(t) >= PHASE_QUEUED; }

bool exchangeOver(const Transaction& t) {
  const Phase phase = phaseOf(t);
  return phase != PHASE_QUEUED && phase != PHASE_ON_WIRE;
}

std::uint32_t admit(Transaction& t) {
  // Once per take: a second start would queue it again while a worker may
  // still carry it. Refused without recording, so the first run's result stays.
  if (isStarted(t)) return Q77_ERR_STARTED;
  if (t.status != Q77_ERR_NONE) return t.status;
  if (sessionState(*t.session) != MM_OPEN) return t.status = Q77_ERR_MM_OFFLINE;
  return Q77_ERR_NONE;
}

void enterBuilding(Transaction& t) { enter(t, PHASE_BUILDING); }

void enterQueued(Transaction& t) { enter(t, PHASE_QUEUED); }

void enterOnWire(Transaction& t) { enter(t, PHASE_ON_WIRE); }

void endExchange(Transaction& t) {
  // Stored before the waiters are looked at, and a waiter shows itself before
  // it looks at the phase: either it sees the end, or it is woken.
  enter(t, PHASE_ENDED);
  DriverGlobals& globals = driverGlobals();
  if (platform::atomicLoadOrdered(globals.firstWaiters) != 0) platform::broadcastNotify(globals.exchangesEnded);
  // The release is the last this thread does with the transaction: whoever
  // evaluates it takes this count first, so it is never taken again and
  // released while this thread still touches it.
  platform::semaphoreRelease(t.completion);
}

bool awaitEnd(Transaction& t, std::int32_t waitMs) {
  // Ended: the release follows at once (it may not have happened yet).
  if (waitMs == 0) {
    if (phaseOf(t) != PHASE_ENDED) return false;
    waitMs = platform::kWaitForever;
  }
  return platform::semaphoreWait(t.completion, waitMs);
}

void enterCompleted(Transaction& t) { enter(t, PHASE_COMPLETED); }

bool enterReleased(Transaction& t) {
  return platform::atomicExchangeOrdered(t.phase, PHASE_RELEASED) != PHASE_RELEASED;
}

}  // namespace q77
