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
    // Only the trace reads the endpoint; one it cannot learn reads 0.
    (void)platform::udpLocalEndpoint(transaction.socket, session.mmAddress, &session.localAddress,
                                     &transaction.localPort);
  }
  // Every transaction of the pool and the stop entry may be queued at once.
  if (!platform::semaphoreCreate(session.workSemaphore, 0, kPoolSize + 1)) return Q77_ERR_BOARD_SEMAPHORE;
  if (!platform::mutexCreate(session.workLock)) return Q77_ERR_BOARD_LOCK;
  if (!platform::semaphoreCreate(session.ioSlots, kIoSlots, kIoSlots)) return Q77_ERR_BOARD_SEMAPHORE;
  if (!platform::semaphoreCreate(session.takeTurn, 1, 1)) return Q77_ERR_BOARD_SEMAPHORE;
  if (!startIoWorkers(session)) return Q77_ERR_BOARD_THREAD;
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
  // The workers read mmAddress only for transactions, which cannot exist yet.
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
  if (session.ioWorkers[0].exists) postStop(session);
}

void teardownSession(MmSession& session) {
  // Each worker ends at the stop entry, after everything queued before it.
  joinIoWorkers(session);
  // A caller that carries its own exchange holds an I/O slot until it is done.
  if (session.ioSlots.exists) {
    for (int k = 0; k < kIoSlots; ++k) platform::semaphoreWait(session.ioSlots, platform::kWaitForever);
  }
  // Every transaction taken from the pool must be back first.
  if (session.freeSemaphore.exists) {
    for (int k = 0; k < kPoolSize; ++k) platform::semaphoreWait(session.freeSemaphore, platform::kWaitForever);
  }
  platform::semaphoreDestroy(session.takeTurn);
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
