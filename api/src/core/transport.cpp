// UDP transport: send once, receive once, the work queue, the dispatcher and
// the I/O worker of each transaction on the wire.
#include "core/transport.h"

#include "core/driver.h"
#include "core/platform/atomics.h"
#include "sched/sequence.h"

namespace q77 {

namespace {

constexpr std::uint16_t kFirstMmUdpPort = 10000;

// Ring buffers of transaction pointers: the caller holds the ring's lock.
template <std::size_t N>
void putEntry(Transaction* (&ring)[N], std::int32_t& writePos, Transaction* entry) {
  ring[writePos] = entry;
  writePos = writePos + 1 == static_cast<std::int32_t>(N) ? 0 : writePos + 1;
}

// Waits for an entry of a ring and takes it under the ring's lock.
template <std::size_t N>
Transaction* takeEntry(platform::Semaphore& entries, platform::Mutex& lock, Transaction* (&ring)[N],
                       std::int32_t& readPos) {
  platform::semaphoreWait(entries, platform::kWaitForever);
  platform::LockGuard guard(lock);
  Transaction* entry = ring[readPos];
  readPos = readPos + 1 == static_cast<std::int32_t>(N) ? 0 : readPos + 1;
  return entry;
}

// Gives a transaction (or a stop entry) to the next idle I/O worker.
void handToWorker(MmSession& session, Transaction* transaction) {
  {
    platform::LockGuard guard(session.ioLock);
    putEntry(session.ioQueue, session.ioWritePos, transaction);
  }
  platform::semaphoreRelease(session.ioReady);
}

// Waits for the answer of the try just sent; true when it arrived, false on silence.
bool awaitAnswer(Transaction& transaction) {
  MmSession& session = *transaction.session;
  for (;;) {
    std::uint32_t source = 0;
    if (!receiveOnce(transaction, &source)) return false;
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

// Ends a transaction's time on the wire (or in the dispatcher's hands).
void complete(Transaction& transaction, std::uint32_t result) {
  MmSession& session = *transaction.session;
  transaction.status = result;
  platform::semaphoreRelease(transaction.completion);
  platform::semaphoreRelease(session.ioSlots);
}

}  // namespace

std::uint16_t udpPortOf(std::uint8_t channel) { return static_cast<std::uint16_t>(kFirstMmUdpPort + channel); }

bool sendOnce(Transaction& transaction) {
  MmSession& session = *transaction.session;
  if (platform::udpWritableNow(transaction.socket) != 1) return false;
  const long sent = platform::udpSendTo(transaction.socket, transaction.command, transaction.commandLength,
                                        session.mmAddress, udpPortOf(transaction.channel));
  if (sent != static_cast<long>(transaction.commandLength)) return false;
  platform::atomicIncrement(session.statSent);
  return true;
}

bool receiveOnce(Transaction& transaction, std::uint32_t* sourceAddress) {
  if (platform::udpWaitReadable(transaction.socket, transaction.timeoutMs) != 1) return false;
  std::uint32_t source = 0;
  const long got = platform::udpReceive(transaction.socket, transaction.response, sizeof transaction.response, &source);
  transaction.responseLength = got < 0 ? 0 : static_cast<std::uint16_t>(got);
  if (sourceAddress) *sourceAddress = source;
  platform::atomicIncrement(transaction.session->statReceived);
  return true;
}

std::uint32_t enqueue(Transaction& transaction, std::int32_t timeoutMs) {
  MmSession& session = *transaction.session;
  platform::LockGuard guard(session.workLock);
  if (session.closing) {
    transaction.status = Q77_ERR_MM_OFFLINE;
    return transaction.status;
  }
  transaction.timeoutMs = timeoutMs;
  transaction.queued = 1;
  putEntry(session.workQueue, session.queueWritePos, &transaction);
  platform::semaphoreRelease(session.workSemaphore);
  return transaction.status;
}

void postStop(MmSession& session) {
  platform::LockGuard guard(session.workLock);
  session.closing = 1;
  putEntry(session.workQueue, session.queueWritePos, nullptr);
  platform::semaphoreRelease(session.workSemaphore);
}

void* dispatcherMain(void* argument) {
  MmSession& session = *static_cast<MmSession*>(argument);
  for (;;) {
    Transaction* transaction =
        takeEntry(session.workSemaphore, session.workLock, session.workQueue, session.queueReadPos);
    if (transaction == nullptr) break;
    platform::semaphoreWait(session.ioSlots, platform::kWaitForever);
    if (sessionState(session) != MM_OPEN) {
      complete(*transaction, Q77_ERR_MM_OFFLINE);
      continue;
    }
    handToWorker(session, transaction);
  }
  // A worker gives its slot back when its transaction is done: holding all four means none is busy.
  for (int k = 0; k < kIoSlots; ++k) platform::semaphoreWait(session.ioSlots, platform::kWaitForever);
  stopIoWorkers(session);
  return nullptr;
}

void* ioWorkerMain(void* argument) {
  MmSession& session = *static_cast<MmSession*>(argument);
  for (;;) {
    Transaction* transaction = takeEntry(session.ioReady, session.ioLock, session.ioQueue, session.ioReadPos);
    if (transaction == nullptr) return nullptr;
    complete(*transaction, exchange(*transaction));
  }
}

bool startIoWorkers(MmSession& session) {
  for (platform::Thread& worker : session.ioWorkers) {
    if (!platform::threadStart(worker, &ioWorkerMain, &session)) {
      stopIoWorkers(session);
      return false;
    }
  }
  return true;
}

void stopIoWorkers(MmSession& session) {
  for (const platform::Thread& worker : session.ioWorkers) {
    if (worker.exists) handToWorker(session, nullptr);
  }
  for (platform::Thread& worker : session.ioWorkers) platform::threadJoin(worker);
}

}  // namespace q77
