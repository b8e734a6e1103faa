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

void enterBuilding(Transaction& t) {
  platform::atomicStoreOrdered(t.waiting, 0);
  enter(t, PHASE_BUILDING);
}

void enterQueued(Transaction& t) { enter(t, PHASE_QUEUED); }

void enterOnWire(Transaction& t) { enter(t, PHASE_ON_WIRE); }

void endExchange(Transaction& t) {
  // Stored before the waiters are looked at, and a waiter shows itself before
  // it looks at the phase: either it sees the end, or it is woken.
  enter(t, PHASE_ENDED);
  DriverGlobals& globals = driverGlobals();
  if (platform::atomicLoadOrdered(globals.firstWaiters) != 0) platform::broadcastNotify(globals.exchangesEnded);
  // Only a waiter that is still there when the flag is cleared gets a release,
  // so the completion's count is always taken again.
  if (platform::atomicExchangeOrdered(t.waiting, 0) == 1) platform::semaphoreRelease(t.completion);
}

bool awaitEnd(Transaction& t, std::int32_t waitMs) {
  if (phaseOf(t) == PHASE_ENDED) return true;
  if (waitMs == 0) return false;
  platform::atomicStoreOrdered(t.waiting, 1);
  // Released by the exchange's end, which cleared the flag.
  if (phaseOf(t) != PHASE_ENDED && platform::semaphoreWait(t.completion, waitMs)) return true;
  // Ended, or the wait ran out: whoever clears the flag decides about the release.
  if (platform::atomicExchangeOrdered(t.waiting, 0) == 1) return phaseOf(t) == PHASE_ENDED;
  // The end took the flag first: its release is due at once.
  platform::semaphoreWait(t.completion, platform::kWaitForever);
  return true;
}

void enterCompleted(Transaction& t) { enter(t, PHASE_COMPLETED); }

bool enterReleased(Transaction& t) {
  return platform::atomicExchangeOrdered(t.phase, PHASE_RELEASED) != PHASE_RELEASED;
}

}  // namespace q77
