// The library's plain records: driver globals, MM sessions, IOM slots,
// transactions and the builder's frame and action bookkeeping. All of them
// live in the one block that Q77_DriverOpen allocates; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/platform/broadcast.h"
#include "core/platform/mutex.h"
#include "core/platform/semaphore.h"
#include "core/platform/socket.h"
#include "core/platform/thread.h"
#include "core/wire.h"
#include "q7700.h"

namespace q77 {

struct MmSession;
struct IomSlot;
struct ActionRecord;
using Transaction = ::Q77_Transaction;

inline constexpr int kPortCount = 16;           // IOM ports 0..15 per MM
inline constexpr std::uint8_t kMmPort = wire::kMmPort;  // the MM's own port
inline constexpr std::uint8_t kNoPort = 16;     // currentPort before the first frame
inline constexpr int kPoolSize = 20;            // transactions per MM
inline constexpr int kIoSlots = 4;              // transactions of one MM on the wire at once
inline constexpr std::size_t kDatagramBytes = wire::kDatagramBytes;
inline constexpr int kMaxFrames = 100;
inline constexpr int kMaxActions = 200;         // of which 199 run (the last entry is never used)
inline constexpr std::size_t kMaxCommandBytes = wire::kMaxCommandBytes;
inline constexpr std::size_t kMaxResponseBytes = wire::kMaxResponseBytes;
inline constexpr std::size_t kScratchBytes = 256;
inline constexpr std::size_t kArgScratchBytes = 518;
inline constexpr std::size_t kModelStateBytes = 512;

// MmSession::state
enum : std::uint32_t { MM_CLOSED = 0, MM_OPENING = 1, MM_OPEN = 2, MM_CLOSING = 3 };

using InitRoutine = void (*)(IomSlot* slot);
using Handler = void (*)(ActionRecord* action);

struct IomTypeDescriptor {
  std::int16_t productId;
  InitRoutine initRoutine;        // null: nothing to do at registration
  std::uint8_t maxCommandFrame;   // 2 header bytes included
  std::uint8_t maxResponseFrame;  // 3 header bytes included
  // Run instead of initRoutine when a host attaches: sets up the host-side
  // state and reads what the conversions need, but sends nothing that
  // changes the module. Null: nothing to do.
  InitRoutine attachRoutine;
};

struct IomSlot {
  MmSession* session;
  const IomTypeDescriptor* descriptor;
  std::uint8_t port;
  std::uint16_t firmwareVersion;
  std::int32_t initTimeout;
  std::int32_t initRetries;
  std::uint8_t stickyStatus;
  // Per-model fields; reach them with modelState<T>(slot).
  alignas(8) unsigned char modelStateStorage[kModelStateBytes];
};

// The model state of a slot, viewed as the model's own struct.
template <class T>
T& modelState(IomSlot& slot) {
  static_assert(sizeof(T) <= kModelStateBytes, "model state does not fit the IomSlot's area");
  static_assert(alignof(T) <= 8, "model state needs more alignment than the IomSlot's area gives");
  static_assert(std::is_trivially_copyable_v<T>, "model state must be a plain record (the session is zeroed)");
  return *std::launder(reinterpret_cast<T*>(slot.modelStateStorage));
}
template <class T>
const T& modelState(const IomSlot& slot) {
  return modelState<T>(const_cast<IomSlot&>(slot));
}

struct FrameRecord {
  std::uint8_t port;
  std::uint8_t expectedLength;  // 3 + response bytes reserved so far
  const IomTypeDescriptor* descriptor;
  std::uint8_t commandRoom;
  std::uint8_t responseRoom;
  std::uint32_t noResponse;
  std::uint8_t statusMask;
  std::uint8_t* responseStart;
};

struct ActionRecord {
  std::uint16_t count;
  std::uint8_t* source;
  void* destination;
  Handler handler;
  const void* format;  // UnpackFormat, or a custom handler's context
  IomSlot* slot;       // null for the MM port
  Transaction* transaction;
};

}  // namespace q77

// The public handle type names this record.
struct Q77_Transaction {
  std::uint32_t status;
  q77::MmSession* session;
  std::uint8_t channel;
  q77::platform::UdpSocket socket;
  std::uint16_t localPort;  // the socket's UDP port, for the trace
  q77::platform::Semaphore completion;
  std::uint32_t completed;
  std::uint8_t command[q77::kDatagramBytes];
  std::uint8_t response[q77::kDatagramBytes];
  std::uint16_t commandLength;
  std::uint32_t sequenceEnabled;
  std::uint8_t nextSequence;
  std::uint8_t sequence;
  std::int32_t retriesLeft;
  std::int32_t timeoutMs;
  std::uint16_t responseLength;
  std::uint16_t actionCount;
  q77::ActionRecord actions[q77::kMaxActions];
  std::uint8_t* commandEnd;
  std::uint8_t* responseEnd;
  std::uint16_t frameCount;
  std::uint8_t* frameHeader;
  q77::FrameRecord* currentFrame;
  q77::FrameRecord frames[q77::kMaxFrames];
  std::uint8_t currentPort;
  std::uint8_t iomStatus[q77::kPortCount];
  std::uint8_t mmStatus;
  std::uint8_t scratch[q77::kScratchBytes];
  std::uint8_t argScratch[q77::kArgScratchBytes];
  std::uint8_t* argScratchEnd;
  // Its place in the lifecycle (core/lifecycle.h), read and written atomically.
  std::uint32_t phase;
};

namespace q77 {

// The locks and semaphores (and each transaction's completion) live from
// Q77_DriverOpen to Q77_DriverClose; the rest is set afresh at each open.
struct MmSession {
  std::uint32_t state;  // read and written atomically (platform/atomics.h)
  // Held by Q77_BoardOpen and Q77_BoardClose (and the driver's close) for
  // the whole of an open or a close, so that two of them never overlap.
  platform::Mutex lifeLock;
  // 1 while a close waits for the pool (read and written atomically): the
  // pool then hands out nothing, so that takers cannot outrun the close.
  std::uint32_t draining;
  IomSlot slots[kPortCount];
  std::int32_t iomCount;
  std::uint32_t mmAddress;  // network byte order
  std::uint32_t localAddress;  // where the sockets send from (network byte order), for the trace
  Transaction transactions[kPoolSize];
  Transaction* freeStack[kPoolSize];
  platform::Semaphore freeSemaphore;
  std::int32_t freeCount;
  platform::Mutex freeLock;
  std::int32_t queueReadPos;
  std::int32_t queueWritePos;
  // Room for every transaction of the pool and the stop entry behind them.
  Transaction* workQueue[kPoolSize + 1];
  std::uint32_t closing;
  // Transactions queued or taken by a worker that hold no I/O slot yet; a
  // caller runs its own exchange only when there are none (under workLock).
  std::int32_t awaitingSlot;
  platform::Semaphore workSemaphore;
  platform::Mutex workLock;
  platform::Semaphore ioSlots;
  std::uint32_t statSent;      // incremented atomically by the threads on the wire
  std::uint32_t statReceived;
  std::uint32_t statRetries;
  // The I/O workers: four long-lived threads (starting a thread per
  // transaction would allocate). A worker woken by workSemaphore takes the
  // turn (takeTurn, 1 of 1), the queue's first entry and then an I/O slot, and
  // only then gives the turn on: queued transactions get their slots in queue
  // order whichever worker carries them.
  platform::Thread ioWorkers[kIoSlots];
  platform::Semaphore takeTurn;
};

struct DriverGlobals {
  // Read atomically by every export that names a session: 0 turns new calls away.
  std::uint32_t driverOpen;
  std::uint32_t socketsStarted;
  std::uint32_t mmCount;
  MmSession* sessions;  // read and written atomically; null while the driver is closed
  // Q77_BoardOpen and Q77_BoardClose calls under way (atomically): the
  // driver's close waits for them before it destroys the sessions.
  std::uint32_t lifecycleCalls;
  // Released by the last of those calls to end while the driver closes, so
  // that the close sleeps instead of spinning. Made at the first open and
  // kept for the life of the process: a call turned away at any time may
  // still release it.
  platform::Semaphore lifecycleDrained;
  // Threads inside a wait for the first of several transactions (atomically),
  // and what wakes them: an I/O worker that ends an exchange notifies it only
  // while one waits. Made with lifecycleDrained and kept as long.
  std::uint32_t firstWaiters;
  platform::Broadcast exchangesEnded;
};

}  // namespace q77
