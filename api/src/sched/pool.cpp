// The transaction pool of each MM session and the Q77_SchedOpen export.
#include "sched/pool.h"

#include <cstdint>

#include "core/driver.h"
#include "core/lifecycle.h"
#include "core/platform/atomics.h"

namespace q77 {

namespace {

bool sessionHoldsTransactions(const MmSession& session) {
  const std::uint32_t state = sessionState(session);
  return state == MM_OPEN || state == MM_CLOSING;
}

void prepare(Transaction& transaction, const MmSession& session, std::uint8_t channel, std::int32_t retries) {
  transaction.status = sessionState(session) == MM_OPEN ? Q77_ERR_NONE : Q77_ERR_MM_OFFLINE;
  transaction.channel = channel;
  transaction.retriesLeft = retries;
  transaction.sequenceEnabled = retries > 0 ? 1 : 0;
  transaction.currentPort = kNoPort;
  for (std::uint8_t& status : transaction.iomStatus) status = 0;
  transaction.mmStatus = 0;
  transaction.commandEnd = transaction.command;
  transaction.responseEnd = transaction.response;
  transaction.frameCount = 0;
  transaction.currentFrame = &transaction.frames[0];
  transaction.actionCount = 0;
  transaction.argScratchEnd = transaction.argScratch;
}

}  // namespace

Transaction* take(MmSession& session, std::uint8_t channel, std::int32_t retries) {
  if (!sessionHoldsTransactions(session) || platform::atomicLoad(session.draining) == 1) return nullptr;
  Transaction* transaction = nullptr;
  {
    platform::LockGuard guard(session.freeLock);
    // Never waits: the count is always equal to freeCount here.
    if (!platform::semaphoreWait(session.freeSemaphore, 0)) return nullptr;
    // The state read above may be from before a close and the next open: a
    // session that opens just now hands out nothing yet. A close cannot end
    // while this transaction is out, so once it is taken here the state stays.
    if (sessionHoldsTransactions(session)) transaction = session.freeStack[--session.freeCount];
  }
  if (transaction == nullptr) {
    platform::semaphoreRelease(session.freeSemaphore);
    return nullptr;
  }
  prepare(*transaction, session, channel, retries);
  enterBuilding(*transaction);
  return transaction;
}

Transaction* validate(const void* handle) {
  if (handle == nullptr) return nullptr;
  // Also while the driver closes: its close waits for the transactions still out.
  DriverGlobals& globals = driverGlobals();
  MmSession* sessions = platform::atomicLoadPointer(globals.sessions);
  if (sessions == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(handle);
  for (std::uint32_t i = 0; i < globals.mmCount; ++i) {
    MmSession& session = sessions[i];
    const auto first = reinterpret_cast<std::uintptr_t>(&session.transactions[0]);
    if (address < first || address >= first + sizeof session.transactions) continue;
    if ((address - first) % sizeof(Transaction) != 0) return nullptr;
    if (!sessionHoldsTransactions(session)) return nullptr;
    Transaction* transaction = &session.transactions[(address - first) / sizeof(Transaction)];
    return isTaken(*transaction) ? transaction : nullptr;
  }
  return nullptr;
}

void release(const void* handle) {
  Transaction* transaction = validate(handle);
  if (transaction != nullptr) releaseTaken(*transaction);
}

void releaseTaken(Transaction& transaction) {
  // Of two releases that race, only one gives it back.
  if (!enterReleased(transaction)) return;
  MmSession& session = *transaction.session;
  {
    platform::LockGuard guard(session.freeLock);
    session.freeStack[session.freeCount++] = &transaction;
  }
  platform::semaphoreRelease(session.freeSemaphore);
}

}  // namespace q77

extern "C" Q77_API Q77_HTRANSACT Q77_SchedOpen(uint32_t hbd, int32_t retries) {
  q77::MmSession* session = q77::sessionOf(hbd);
  if (session == nullptr) return nullptr;
  return q77::take(*session, 0, retries);
}
