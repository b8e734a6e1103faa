#include "core/watcher.h"

#include <algorithm>
#include <cstdint>

#include "core/lifecycle.h"
#include "core/platform/atomics.h"
#include "core/platform/clock.h"
#include "core/platform/semaphore.h"
#include "core/platform/thread.h"
#include "core/transport.h"

namespace q77 {

namespace {

constexpr std::int64_t kNever = INT64_MAX;

// Carries on every exchange awaited by nobody whose try has passed its
// deadline; returns the earliest deadline still ahead.
std::int64_t serviceDeadlines(MmSession& session) {
  const std::int64_t now = platform::monotonicNs();
  std::int64_t earliest = kNever;
  for (Transaction& transaction : session.transactions) {
    const Phase phase = phaseOf(transaction);
    if (phase != PHASE_AWAITING && phase != PHASE_ON_WIRE) continue;
    std::int64_t deadline = platform::atomicLoadOrdered(transaction.tryDeadlineNs);
    if (phase == PHASE_AWAITING && deadline <= now && claim(transaction)) {
      // A resend hands it back with the next try's deadline.
      if (carryOn(transaction, 0, Claimer::Watcher)) continue;
      deadline = platform::atomicLoadOrdered(transaction.tryDeadlineNs);
    }
    // One carried by another thread whose deadline has passed is that thread's.
    if (deadline > now) earliest = std::min(earliest, deadline);
  }
  return earliest;
}

void* watcherMain(void* argument) {
  MmSession& session = *static_cast<MmSession*>(argument);
  while (platform::atomicLoad(session.watcherStop) == 0) {
    // While it looks, every exchange handed over wakes it; afterwards only one
    // with an earlier deadline than the one it sleeps until.
    platform::atomicStoreOrdered(session.watchUntilNs, kNever);
    const std::int64_t earliest = serviceDeadlines(session);
    platform::atomicStoreOrdered(session.watchUntilNs, earliest);
    if (earliest == kNever) {
      platform::semaphoreWait(session.watchWake, platform::kWaitForever);
    } else {
      const std::int32_t left = platform::millisecondsCovering(earliest - platform::monotonicNs());
      if (left > 0) platform::semaphoreWait(session.watchWake, left);
    }
  }
  return nullptr;
}

}  // namespace

bool startWatcher(MmSession& session) { return platform::threadStart(session.watcher, &watcherMain, &session); }

void stopWatcher(MmSession& session) {
  if (!session.watcher.exists) return;
  platform::atomicStore(session.watcherStop, 1);
  platform::semaphoreRelease(session.watchWake);
  platform::threadJoin(session.watcher);
}

void showDeadline(MmSession& session, std::int64_t deadline) {
  if (deadline < platform::atomicLoadOrdered(session.watchUntilNs)) platform::semaphoreRelease(session.watchWake);
}

}  // namespace q77
