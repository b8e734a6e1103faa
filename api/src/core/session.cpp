// A session's objects, and opening and closing it in a fixed order.
#include "core/session.h"

#include <cstdint>
#include <cstring>

#include "core/descriptors.h"
#include "core/driver.h"
#include "core/platform/atomics.h"
#include "core/transport.h"
#include "core/watcher.h"

namespace q77 {

namespace {

// Every transaction of the pool and the stop entry may be queued at once.
constexpr std::int32_t kWorkEntries = kPoolSize + 1;

void drain(platform::Semaphore& semaphore) {
  while (platform::semaphoreWait(semaphore, 0)) {
  }
}

void take(platform::Semaphore& semaphore, int count) {
  for (int k = 0; k < count; ++k) platform::semaphoreWait(semaphore, platform::kWaitForever);
}

void give(platform::Semaphore& semaphore, int count) {
  for (int k = 0; k < count; ++k) platform::semaphoreRelease(semaphore);
}

// A closed session reads zero, and each open counts from zero.
void clearStatistics(MmSession& session) {
  platform::atomicStore(session.statSent, 0);
  platform::atomicStore(session.statReceived, 0);
  platform::atomicStore(session.statRetries, 0);
}

// Every port holds no model: also a session never opened, and one closed
// again, so that a routine reading a port's model finds nothing stale there.
void emptySlots(MmSession& session) {
  for (std::uint8_t port = 0; port < kPortCount; ++port) {
    IomSlot& slot = session.slots[port];
    std::memset(static_cast<void*>(&slot), 0, sizeof slot);
    slot.session = &session;
    slot.descriptor = noModelDescriptor();
    slot.port = port;
  }
  session.iomCount = 0;
}

// Everything an open session counts or caches starts afresh.
void resetRecord(MmSession& session, std::uint32_t mmAddress) {
  emptySlots(session);
  // The workers read mmAddress only for transactions, which cannot exist yet.
  session.mmAddress = mmAddress;
  for (int k = 0; k < kPoolSize; ++k) {
    Transaction& transaction = session.transactions[k];
    transaction.session = &session;
    transaction.nextSequence = 1;
    session.freeStack[k] = &transaction;
    drain(transaction.completion);
    drain(transaction.phaseChanged);
  }
  session.freeCount = kPoolSize;
  session.queueReadPos = 0;
  session.queueWritePos = 0;
  for (Transaction*& entry : session.workQueue) entry = nullptr;
  session.closing = 0;
  session.awaitingSlot = 0;
  platform::atomicStore(session.watcherStop, 0);
  platform::atomicStoreOrdered(session.watchUntilNs, INT64_MAX);
  drain(session.watchWake);
  // The stop entry of the last close leaves its count behind.
  drain(session.workSemaphore);
  clearStatistics(session);
}

std::uint32_t openNetwork(MmSession& session, std::uint32_t localAddress) {
  for (Transaction& transaction : session.transactions) {
    if (!platform::udpOpen(transaction.socket)) return Q77_ERR_BOARD_SOCKET;
    if (!platform::udpBind(transaction.socket, localAddress)) return Q77_ERR_BOARD_BIND;
    // Only the trace reads the endpoint; one it cannot learn reads 0.
    (void)platform::udpLocalEndpoint(transaction.socket, session.mmAddress, &session.localAddress,
                                     &transaction.localPort);
  }
  if (!startIoWorkers(session)) return Q77_ERR_BOARD_THREAD;
  return Q77_ERR_NONE;
}

}  // namespace

bool createSessionObjects(MmSession& session) {
  emptySlots(session);
  bool made = platform::mutexCreate(session.lifeLock) && platform::mutexCreate(session.freeLock) &&
              platform::semaphoreCreate(session.freeSemaphore, 0, kPoolSize) &&
              platform::semaphoreCreate(session.workSemaphore, 0, kWorkEntries) &&
              platform::mutexCreate(session.workLock) && platform::semaphoreCreate(session.ioSlots, 0, kIoSlots) &&
              platform::semaphoreCreate(session.takeTurn, 1, 1) && platform::semaphoreCreate(session.watchWake, 0, 1);
  for (Transaction& transaction : session.transactions) {
    made = made && platform::semaphoreCreate(transaction.completion, 0, 1) &&
           platform::semaphoreCreate(transaction.phaseChanged, 0, 1);
  }
  if (!made) destroySessionObjects(session);
  return made;
}

void destroySessionObjects(MmSession& session) {
  for (Transaction& transaction : session.transactions) {
    platform::semaphoreDestroy(transaction.phaseChanged);
    platform::semaphoreDestroy(transaction.completion);
  }
  platform::semaphoreDestroy(session.watchWake);
  platform::semaphoreDestroy(session.takeTurn);
  platform::semaphoreDestroy(session.ioSlots);
  platform::mutexDestroy(session.workLock);
  platform::semaphoreDestroy(session.workSemaphore);
  platform::semaphoreDestroy(session.freeSemaphore);
  platform::mutexDestroy(session.freeLock);
  platform::mutexDestroy(session.lifeLock);
}

std::uint32_t openSession(MmSession& session, std::uint32_t localAddress, std::uint32_t mmAddress) {
  setSessionState(session, MM_OPENING);
  resetRecord(session, mmAddress);
  platform::atomicStore(session.draining, 0);
  give(session.freeSemaphore, kPoolSize);
  give(session.ioSlots, kIoSlots);
  const std::uint32_t result = openNetwork(session, localAddress);
  if (result != Q77_ERR_NONE) {
    closeSession(session);
    return result;
  }
  setSessionState(session, MM_OPEN);
  return Q77_ERR_NONE;
}

void beginClose(MmSession& session) {
  setSessionState(session, MM_CLOSING);
  bool stopPosted = false;
  {
    platform::LockGuard guard(session.workLock);
    stopPosted = session.closing == 1;
  }
  if (!stopPosted && session.ioWorkers[0].exists) postStop(session);
}

void closeSession(MmSession& session) {
  beginClose(session);
  // Each worker ends at the stop entry, after everything queued before it.
  joinIoWorkers(session);
  // A caller that carries its own exchange holds an I/O slot until it is done,
  // and so does one sent on its caller's thread until its holder or the
  // watcher has ended it; a closing session lets no new one start.
  take(session.ioSlots, kIoSlots);
  stopWatcher(session);
  // Every transaction taken from the pool must be back first. From here on the
  // pool hands out none, so that callers that keep taking cannot outrun the close.
  platform::atomicStore(session.draining, 1);
  take(session.freeSemaphore, kPoolSize);
  for (Transaction& transaction : session.transactions) platform::udpClose(transaction.socket);
  clearStatistics(session);
  emptySlots(session);
  setSessionState(session, MM_CLOSED);
}

}  // namespace q77
