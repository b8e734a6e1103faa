// Opening an MM session's resources and tearing them down in a fixed order.
#include "core/session.h"

#include <cstring>

#include "core/descriptors.h"
#include "core/driver.h"
#include "core/transport.h"

namespace q77 {

namespace {

std::uint32_t createResources(MmSession& session, std::uint32_t localAddress) {
  if (!platform::mutexCreate(session.freeLock)) return Q77_ERR_BOARD_LOCK;
  if (!platform::semaphoreCreate(session.freeSemaphore, kPoolSize, kPoolSize)) return Q77_ERR_BOARD_SEMAPHORE;
  for (int k = 0; k < kPoolSize; ++k) session.freeStack[k] = &session.transactions[k];
  session.freeCount = kPoolSize;
  for (Transaction& transaction : session.transactions) {
    transaction.session = &session;
    transaction.nextSequence = 1;
    if (!platform::semaphoreCreate(transaction.completion, 0, 1)) return Q77_ERR_BOARD_SEMAPHORE;
    if (!platform::udpOpen(transaction.socket)) return Q77_ERR_BOARD_SOCKET;
    if (!platform::udpBind(transaction.socket, localAddress)) return Q77_ERR_BOARD_BIND;
  }
  if (!platform::semaphoreCreate(session.workSemaphore, 0, kPoolSize)) return Q77_ERR_BOARD_SEMAPHORE;
  if (!platform::mutexCreate(session.workLock)) return Q77_ERR_BOARD_LOCK;
  if (!platform::semaphoreCreate(session.ioSlots, kIoSlots, kIoSlots)) return Q77_ERR_BOARD_SEMAPHORE;
  if (!platform::semaphoreCreate(session.ioReady, 0, kIoSlots)) return Q77_ERR_BOARD_SEMAPHORE;
  if (!platform::mutexCreate(session.ioLock)) return Q77_ERR_BOARD_LOCK;
  if (!startIoWorkers(session)) return Q77_ERR_BOARD_THREAD;
  if (!platform::threadStart(session.dispatcher, &dispatcherMain, &session)) return Q77_ERR_BOARD_THREAD;
  return Q77_ERR_NONE;
}

}  // namespace

std::uint32_t openSession(MmSession& session, std::uint32_t localAddress, std::uint32_t mmAddress) {
  setSessionState(session, MM_OPENING);
  for (std::uint8_t port = 0; port < kPortCount; ++port) {
    IomSlot& slot = session.slots[port];
    slot.session = &session;
    slot.descriptor = noModelDescriptor();
    slot.port = port;
  }
  // The dispatcher reads mmAddress only for transactions, which cannot exist yet.
  session.mmAddress = mmAddress;
  const std::uint32_t result = createResources(session, localAddress);
  if (result != Q77_ERR_NONE) {
    teardownSession(session);
    return result;
  }
  setSessionState(session, MM_OPEN);
  return Q77_ERR_NONE;
}

void beginClose(MmSession& session) {
  setSessionState(session, MM_CLOSING);
  if (session.dispatcher.exists) postStop(session);
}

void teardownSession(MmSession& session) {
  // The dispatcher ends after the stop entry, once all its workers are done
  // and stopped; workers left by a failed open are stopped here.
  platform::threadJoin(session.dispatcher);
  stopIoWorkers(session);
  // Every transaction taken from the pool must be back first.
  if (session.freeSemaphore.exists) {
    for (int k = 0; k < kPoolSize; ++k) platform::semaphoreWait(session.freeSemaphore, platform::kWaitForever);
  }
  platform::mutexDestroy(session.ioLock);
  platform::semaphoreDestroy(session.ioReady);
  platform::semaphoreDestroy(session.ioSlots);
  platform::mutexDestroy(session.workLock);
  platform::semaphoreDestroy(session.workSemaphore);
  platform::semaphoreDestroy(session.freeSemaphore);
  platform::mutexDestroy(session.freeLock);
  for (Transaction& transaction : session.transactions) {
    platform::udpClose(transaction.socket);
    platform::semaphoreDestroy(transaction.completion);
  }
  // A zeroed record is a closed session.
  setSessionState(session, MM_CLOSED);
  std::memset(static_cast<void*>(&session), 0, sizeof session);
}

}  // namespace q77
