// UDP transport: one try's send and receive, the exchange with its resends,
// the work queue, and the I/O workers; a caller may carry its own exchange.
#include "core/transport.h"

#include "core/driver.h"
#include "core/lifecycle.h"
#include "core/platform/atomics.h"
#include "core/sequence.h"
#include "core/trace.h"
#include "core/wire.h"

namespace q77 {

namespace {

constexpr std::int32_t kQueueEntries = static_cast<std::int32_t>(sizeof(MmSession::workQueue) / sizeof(Transaction*));

std::int32_t nextPosition(std::int32_t position) { return position + 1 == kQueueEntries ? 0 : position + 1; }

std::uint16_t udpPortOf(std::uint8_t channel) { return static_cast<std::uint16_t>(wire::kFirstMmUdpPort + channel); }

// Hands commandLength bytes of command to the platform if it takes them at this
// instant; true when all of them went out (statSent counts it).
bool sendOnce(Transaction& transaction) {
  MmSession& session = *transaction.session;
  const long sent = platform::udpSendNow(transaction.socket, transaction.command, transaction.commandLength,
                                         session.mmAddress, udpPortOf(transaction.channel));
  if (sent != static_cast<long>(transaction.commandLength)) return false;
  traceSent(transaction);
  platform::atomicIncrement(session.statSent);
  return true;
}

// Waits up to timeoutMs for a datagram and reads it into response; true when
// one arrived (a read error counts as an empty one; statReceived counts it).
bool receiveOnce(Transaction& transaction, std::uint32_t& sourceAddress) {
  sourceAddress = 0;
  const long got = platform::udpReceiveWithin(transaction.socket, transaction.timeoutMs, transaction.response,
                                              sizeof transaction.response, &sourceAddress);
  if (got == platform::kNothingArrived) return false;
  transaction.responseLength = got < 0 ? 0 : static_cast<std::uint16_t>(got);
  if (got >= 0) traceReceived(transaction, sourceAddress);
  platform::atomicIncrement(transaction.session->statReceived);
  return true;
}

// Waits for the answer of the try just sent; true when it arrived, false on silence.
bool awaitAnswer(Transaction& transaction) {
  MmSession& session = *transaction.session;
  for (;;) {
    std::uint32_t source = 0;
    if (!receiveOnce(transaction, source)) return false;
    // A read error gives an empty datagram with no known source: it still counts as the MM's.
    if (source != session.mmAddress && !(source == 0 && transaction.responseLength == 0)) continue;
    if (transaction.sequenceEnabled == 0) return true;
    if (transaction.responseLength == 0 || !carriesSequence(transaction, transaction.response[0])) continue;
    transaction.response[0] = withoutSequence(transaction.response[0]);
    return true;
  }
}

std::uint32_t exchange(Transaction& transaction) {
  if (!sendOnce(transaction)) return Q77_ERR_SEND;
  for (;;) {
    if (awaitAnswer(transaction)) return Q77_ERR_NONE;
    if (transaction.retriesLeft <= 0) return Q77_ERR_TIMEOUT;
    --transaction.retriesLeft;
    if (!sendOnce(transaction)) return Q77_ERR_SEND;
    platform::atomicIncrement(transaction.session->statRetries);
  }
}

// Runs the exchange of a transaction that holds an I/O slot, ends it and
// gives the slot back. One queued while its session began to close ends with
// 0x500 without going out.
void carry(Transaction& transaction) {
  MmSession& session = *transaction.session;
  transaction.status = sessionState(session) == MM_OPEN ? exchange(transaction) : Q77_ERR_MM_OFFLINE;
  endExchange(transaction);
  platform::semaphoreRelease(session.ioSlots);
}

// Takes the next queued transaction and then an I/O slot for it; null for the
// stop entry, which stays in the queue for the next worker.
Transaction* takeNext(MmSession& session) {
  // Idle workers wait for an entry, not for the turn: the turn is held only from
  // the take to the slot.
  platform::semaphoreWait(session.workSemaphore, platform::kWaitForever);
  platform::semaphoreWait(session.takeTurn, platform::kWaitForever);
  Transaction* transaction = nullptr;
  {
    platform::LockGuard guard(session.workLock);
    transaction = session.workQueue[session.queueReadPos];
    if (transaction != nullptr) session.queueReadPos = nextPosition(session.queueReadPos);
  }
  if (transaction == nullptr) {
    platform::semaphoreRelease(session.workSemaphore);
  } else {
    platform::semaphoreWait(session.ioSlots, platform::kWaitForever);
    platform::LockGuard guard(session.workLock);
    --session.awaitingSlot;
    enterOnWire(*transaction);
  }
  platform::semaphoreRelease(session.takeTurn);
  return transaction;
}

void* ioWorkerMain(void* argument) {
  MmSession& session = *static_cast<MmSession*>(argument);
  while (Transaction* transaction = takeNext(session)) carry(*transaction);
  return nullptr;
}

void putEntry(MmSession& session, Transaction* entry) {
  session.workQueue[session.queueWritePos] = entry;
  session.queueWritePos = nextPosition(session.queueWritePos);
  platform::semaphoreRelease(session.workSemaphore);
}

}  // namespace

std::uint32_t launch(Transaction& transaction, std::int32_t timeoutMs, Carrier carrier) {
  MmSession& session = *transaction.session;
  bool carriedHere = false;
  {
    platform::LockGuard guard(session.workLock);
    // Checked under the queue's lock: nothing is queued behind the stop entry.
    if (session.closing) return transaction.status = Q77_ERR_MM_OFFLINE;
    transaction.timeoutMs = timeoutMs;
    // Only with nobody ahead of it: a caller never overtakes a queued transaction.
    carriedHere = carrier == Carrier::CallerIfIdle && session.awaitingSlot == 0 &&
                  platform::semaphoreWait(session.ioSlots, 0);
    if (carriedHere) {
      enterOnWire(transaction);
    } else {
      enterQueued(transaction);
      ++session.awaitingSlot;
      putEntry(session, &transaction);
    }
  }
  if (carriedHere) carry(transaction);
  return Q77_ERR_NONE;
}

void postStop(MmSession& session) {
  platform::LockGuard guard(session.workLock);
  session.closing = 1;
  putEntry(session, nullptr);
}

bool startIoWorkers(MmSession& session) {
  for (platform::Thread& worker : session.ioWorkers) {
    if (!platform::threadStart(worker, &ioWorkerMain, &session)) {
      postStop(session);
      joinIoWorkers(session);
      return false;
    }
  }
  return true;
}

void joinIoWorkers(MmSession& session) {
  for (platform::Thread& worker : session.ioWorkers) platform::threadJoin(worker);
}

}  // namespace q77
