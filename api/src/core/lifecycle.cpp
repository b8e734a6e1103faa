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
  return phase != PHASE_QUEUED && phase != PHASE_AWAITING && phase != PHASE_ON_WIRE;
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
  ++t.takeSerial;
  if (t.takeSerial == 0) t.takeSerial = 1;  // 0 stands for "nobody waits"
  enter(t, PHASE_BUILDING);
}

void enterQueued(Transaction& t) { enter(t, PHASE_QUEUED); }

void enterOnWire(Transaction& t) { enter(t, PHASE_ON_WIRE); }

namespace {

void tellFirstWaiters() {
  DriverGlobals& globals = driverGlobals();
  if (platform::atomicLoadOrdered(globals.firstWaiters) != 0) platform::broadcastNotify(globals.exchangesEnded);
}

// Wakes the holder if it waits in take serial. A waiter of that take stays in
// awaitHandBack until it has taken this release, so the transaction is still
// the same take while it is released.
void wakeHolder(Transaction& t, std::uint32_t serial) {
  if (platform::atomicCompareExchangeOrdered(t.waiting, serial, 0)) platform::semaphoreRelease(t.phaseChanged);
}

}  // namespace

bool claim(Transaction& t) { return platform::atomicCompareExchangeOrdered(t.phase, PHASE_AWAITING, PHASE_ON_WIRE); }

void handBack(Transaction& t, std::uint32_t serial, bool tellWaitsForFirst) {
  // Stored before the waiter is looked at, and a waiter shows itself before
  // it looks at the phase: either it sees the change, or it is woken.
  enter(t, PHASE_AWAITING);
  if (tellWaitsForFirst) tellFirstWaiters();
  wakeHolder(t, serial);
}

void enterAwaiting(Transaction& t) { enter(t, PHASE_AWAITING); }

void endExchange(Transaction& t, bool tellWaitsForFirst) {
  // The take cannot end before the completion's count below is taken, so
  // everything up to it still meets the same take.
  const std::uint32_t serial = t.takeSerial;
  enter(t, PHASE_ENDED);
  if (tellWaitsForFirst) tellFirstWaiters();
  wakeHolder(t, serial);
  // The last this thread does with the transaction.
  platform::semaphoreRelease(t.completion);
}

void takeEnd(Transaction& t) { platform::semaphoreWait(t.completion, platform::kWaitForever); }

bool awaitHandBack(Transaction& t, std::int32_t waitMs) {
  const auto handedBack = [&t] {
    const Phase phase = phaseOf(t);
    return phase != PHASE_QUEUED && phase != PHASE_ON_WIRE;
  };
  if (handedBack()) return true;
  if (waitMs == 0) return false;
  const std::uint32_t serial = t.takeSerial;
  platform::atomicStoreOrdered(t.waiting, serial);
  // Released by the change, which cleared the flag.
  if (!handedBack() && platform::semaphoreWait(t.phaseChanged, waitMs)) return true;
  // Changed, or the wait ran out: whoever clears the flag decides about the release.
  if (platform::atomicExchangeOrdered(t.waiting, 0) == serial) return handedBack();
  // The change took the flag first: its release is due at once.
  platform::semaphoreWait(t.phaseChanged, platform::kWaitForever);
  return true;
}

void enterCompleted(Transaction& t) { enter(t, PHASE_COMPLETED); }

bool enterReleased(Transaction& t) {
  return platform::atomicExchangeOrdered(t.phase, PHASE_RELEASED) != PHASE_RELEASED;
}

}  // namespace q77
