// UDP transport: one try's send and receive, the exchange with its resends
// against each try's deadline, the work queue and the I/O workers. A caller may carry its own exchange, or send it and carry the
// receive later, when it comes to wait.
#include "core/transport.h"

#include <algorithm>
#include <cstdint>

#include "core/driver.h"
#include "core/lifecycle.h"
#include "core/platform/atomics.h"
#include "core/platform/clock.h"
#include "core/sequence.h"
#include "core/trace.h"
#include "core/watcher.h"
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

// Sends the current try and sets its deadline.
bool sendTry(Transaction& transaction) {
  platform::atomicStoreOrdered(transaction.tryDeadlineNs,
                              platform::monotonicNs() + std::int64_t{transaction.timeoutMs} * platform::kNanosecondsPerMs);
  return sendOnce(transaction);
}

// Waits up to waitMs (0: only looks) for a datagram and reads it into response;
// true when one arrived (a read error counts as an empty one; statReceived counts it).
bool receiveOnce(Transaction& transaction, std::int32_t waitMs, std::uint32_t& sourceAddress) {
  sourceAddress = 0;
  const long got = platform::udpReceiveWithin(transaction.socket, waitMs, transaction.response,
                                              sizeof transaction.response, &sourceAddress);
  if (got == platform::kNothingArrived) return false;
  transaction.responseLength = got < 0 ? 0 : static_cast<std::uint16_t>(got);
  if (got >= 0) traceReceived(transaction, sourceAddress);
  platform::atomicIncrement(transaction.session->statReceived);
  return true;
}

// Reads what arrives within waitMs (0: only what is there) until the MM's
// answer to this take; true when it came. Datagrams from elsewhere and
// answers with another sequence number are dropped.
bool awaitAnswer(Transaction& transaction, std::int32_t waitMs) {
  MmSession& session = *transaction.session;
  const std::int64_t start = platform::monotonicMs();
  std::int32_t left = waitMs;
  for (;;) {
    std::uint32_t source = 0;
    if (!receiveOnce(transaction, left, source)) return false;
    // A read error gives an empty datagram with no known source: it still counts as the MM's.
    const bool fromMm = source == session.mmAddress || (source == 0 && transaction.responseLength == 0);
    if (fromMm && transaction.sequenceEnabled == 0) return true;
    if (fromMm && transaction.responseLength > 0 && carriesSequence(transaction, transaction.response[0])) {
      transaction.response[0] = withoutSequence(transaction.response[0]);
      return true;
    }
    if (left > 0) left = static_cast<std::int32_t>(std::max<std::int64_t>(0, waitMs - (platform::monotonicMs() - start)));
  }
}

// Ends the exchange with status and gives its I/O slot back.
// The waits for the first of several hear of it unless the holder's own
// thread ended it.
void finish(Transaction& transaction, std::uint32_t status, Claimer claimer) {
  MmSession& session = *transaction.session;
  transaction.status = status;
  endExchange(transaction, claimer != Claimer::Caller);
  platform::semaphoreRelease(session.ioSlots);
}

// Runs the exchange of a transaction that holds an I/O slot, ends it and
// gives the slot back. One queued while its session began to close ends with
// 0x500 without going out.
void carry(Transaction& transaction, Claimer claimer) {
  if (sessionState(*transaction.session) != MM_OPEN) return finish(transaction, Q77_ERR_MM_OFFLINE, claimer);
  if (!sendTry(transaction)) return finish(transaction, Q77_ERR_SEND, claimer);
  (void)carryOn(transaction, platform::kWaitForever, claimer);
}

// Sends a transaction that holds an I/O slot on the calling thread and hands
// its receive to whoever comes to wait.
void sendAndHandOver(Transaction& transaction) {
  if (!sendTry(transaction)) return finish(transaction, Q77_ERR_SEND, Claimer::Caller);
  rearm(transaction);
}

// Takes the take turn and an I/O slot at once if both are free: nobody is
// taking a slot for a queued transaction and fewer than four are on the wire.
bool slotWithoutWaiting(MmSession& session) {
  if (!platform::semaphoreWait(session.takeTurn, 0)) return false;
  const bool slot = platform::semaphoreWait(session.ioSlots, 0);
  platform::semaphoreRelease(session.takeTurn);
  return slot;
}

// While a queued transaction waits for an I/O slot, how long a wait on the
// sockets of exchanges nobody reads leaves a freed slot unseen.
constexpr std::int32_t kSlotSliceMs = 1;

// Waits for an I/O slot. Exchanges sent on their callers' threads hold slots
// until someone reads their answers: meanwhile this thread reads them, so
// that a queued transaction goes out as soon as an answer is in, not at the
// watcher's next deadline.
void waitForSlot(MmSession& session) {
  while (!platform::semaphoreWait(session.ioSlots, 0)) {
    Transaction* claimed[kIoSlots];
    platform::UdpSocket* sockets[kIoSlots];
    std::uint8_t readable[kIoSlots];
    std::size_t count = 0;
    for (Transaction& transaction : session.transactions) {
      if (count == kIoSlots) break;
      if (phaseOf(transaction) == PHASE_AWAITING && claim(transaction)) {
        claimed[count] = &transaction;
        sockets[count] = &transaction.socket;
        ++count;
      }
    }
    if (count == 0) {
      // The slots are with threads that carry their exchanges: one of them frees it.
      if (platform::semaphoreWait(session.ioSlots, kSlotSliceMs)) return;
      continue;
    }
    if (platform::udpWaitReadable(sockets, count, kSlotSliceMs, readable) < 0) {
      for (std::size_t k = 0; k < count; ++k) readable[k] = 1;
    }
    const std::int64_t now = platform::monotonicNs();
    for (std::size_t k = 0; k < count; ++k) {
      Transaction& transaction = *claimed[k];
      if (readable[k] == 1 || platform::atomicLoadOrdered(transaction.tryDeadlineNs) <= now) {
        (void)carryOn(transaction, 0, Claimer::Worker);
      } else {
        rearm(transaction, Claimer::Worker);
      }
    }
  }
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
    waitForSlot(session);
    platform::LockGuard guard(session.workLock);
    --session.awaitingSlot;
    enterOnWire(*transaction);
  }
  platform::semaphoreRelease(session.takeTurn);
  return transaction;
}

void* ioWorkerMain(void* argument) {
  MmSession& session = *static_cast<MmSession*>(argument);
  while (Transaction* transaction = takeNext(session)) carry(*transaction, Claimer::Worker);
  return nullptr;
}

void putEntry(MmSession& session, Transaction* entry) {
  session.workQueue[session.queueWritePos] = entry;
  session.queueWritePos = nextPosition(session.queueWritePos);
  platform::semaphoreRelease(session.workSemaphore);
}

}  // namespace

bool carryOn(Transaction& transaction, std::int32_t limitMs, Claimer claimer) {
  const std::int64_t start = platform::monotonicNs();
  for (;;) {
    const std::int64_t now = platform::monotonicNs();
    std::int64_t wait = std::max<std::int64_t>(0, platform::atomicLoadOrdered(transaction.tryDeadlineNs) - now);
    bool limited = false;
    if (limitMs >= 0) {
      const std::int64_t limitLeft = std::max<std::int64_t>(0, limitMs * platform::kNanosecondsPerMs - (now - start));
      if (limitLeft < wait) wait = limitLeft, limited = true;
    }
    if (awaitAnswer(transaction, platform::millisecondsCovering(wait))) {
      finish(transaction, Q77_ERR_NONE, claimer);
      return true;
    }
    if (limited) {
      rearm(transaction, claimer);
      return false;
    }
    // The try is over.
    if (transaction.retriesLeft <= 0) {
      finish(transaction, Q77_ERR_TIMEOUT, claimer);
      return true;
    }
    --transaction.retriesLeft;
    if (!sendTry(transaction)) {
      finish(transaction, Q77_ERR_SEND, claimer);
      return true;
    }
    platform::atomicIncrement(transaction.session->statRetries);
  }
}

void rearm(Transaction& transaction, Claimer claimer) {
  // Read while the claim is still held: once handed back, the holder may end
  // the take and start the next one at any moment.
  const std::int64_t deadline = platform::atomicLoadOrdered(transaction.tryDeadlineNs);
  MmSession& session = *transaction.session;
  if (claimer == Claimer::Caller) {
    enterAwaiting(transaction);
  } else {
    handBack(transaction, transaction.takeSerial, true);
  }
  if (claimer != Claimer::Watcher) showDeadline(session, deadline);
}

std::uint32_t launch(Transaction& transaction, std::int32_t timeoutMs, Carrier carrier) {
  MmSession& session = *transaction.session;
  bool onThisThread = false;
  {
    platform::LockGuard guard(session.workLock);
    // Checked under the queue's lock: nothing is queued behind the stop entry.
    if (session.closing) return transaction.status = Q77_ERR_MM_OFFLINE;
    transaction.timeoutMs = timeoutMs;
    // Only with nobody ahead of it: a caller never overtakes a queued
    // transaction. One of a session that began to close goes through the
    // queue, which ends it with 0x500.
    onThisThread = session.awaitingSlot == 0 && sessionState(session) == MM_OPEN &&
                   (carrier == Carrier::CallerIfIdle ? platform::semaphoreWait(session.ioSlots, 0)
                                                     : slotWithoutWaiting(session));
    if (onThisThread) {
      enterOnWire(transaction);
    } else {
      enterQueued(transaction);
      ++session.awaitingSlot;
      putEntry(session, &transaction);
    }
  }
  if (!onThisThread) return Q77_ERR_NONE;
  if (carrier == Carrier::CallerIfIdle) {
    carry(transaction, Claimer::Caller);
  } else {
    sendAndHandOver(transaction);
  }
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
  if (!startWatcher(session)) {
    postStop(session);
    joinIoWorkers(session);
    return false;
  }
  return true;
}

void joinIoWorkers(MmSession& session) {
  for (platform::Thread& worker : session.ioWorkers) platform::threadJoin(worker);
}

}  // namespace q77
