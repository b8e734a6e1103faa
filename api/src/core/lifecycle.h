// The life of a transaction as one phase, and every change of it:
//
//   released --take--> building --start--> queued --I/O slot--> on the wire
//                         |   \--- sent by its caller --> awaiting <--/ |
//                         |                      claimed: on the wire   |
//                         |                                      exchange ended
//                         +--nothing to send--> completed <--evaluate---+
//   any taken phase --release (after its exchange has ended)--> released
//
// An exchange sent on its caller's thread is awaited by nobody until a
// thread claims it: its holder coming to wait, a wait for the first of
// several, or the session's watcher at the try's deadline. The claim decides
// who reads its socket; the claimer carries the exchange on or hands it back.
// The phase is read and written atomically: the I/O workers end exchanges,
// and any thread may check a handle or wait for the first of several.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

enum Phase : std::uint32_t {
  PHASE_RELEASED = 0,  // in its pool (a zeroed session holds only these)
  PHASE_BUILDING,      // taken; actions are appended (also after a start that failed)
  PHASE_QUEUED,        // started; waits in the session's queue for an I/O slot
  PHASE_AWAITING,      // sent, holds an I/O slot, and nobody reads its socket now
  PHASE_ON_WIRE,       // a thread carries its exchange (an I/O worker, the watcher or a caller)
  PHASE_ENDED,         // its exchange has ended; the answer is not evaluated yet
  PHASE_COMPLETED,     // evaluated (or nothing was to be sent): the result is final
};

Phase phaseOf(const Transaction& transaction);
// Taken from its pool and not released since.
bool isTaken(const Transaction& transaction);
// Started in this take (queued or later): it does not go out again.
bool isStarted(const Transaction& transaction);
// Nothing happens to it on the wire now or later in this take.
bool exchangeOver(const Transaction& transaction);

// The one check before anything of a take goes out: Q77_ERR_STARTED (not
// recorded) once it was started, the failure it holds, or 0x500 recorded
// when its session is not open. 0 when it may go.
std::uint32_t admit(Transaction& transaction);

void enterBuilding(Transaction& transaction);
void enterQueued(Transaction& transaction);
void enterOnWire(Transaction& transaction);
// Awaiting → on the wire for the calling thread; false when another claimed it.
bool claim(Transaction& transaction);
// Hands an exchange another thread than its holder claimed back to be awaited
// (its try's deadline set), taken in serial: wakes the holder if it waits for
// that, and, with tellFirstWaiters, the waits for the first of several. The
// holder may take the exchange on as soon as the phase is stored, so the
// transaction is touched afterwards only where its take is still serial.
void handBack(Transaction& transaction, std::uint32_t serial, bool tellFirstWaiters);
// The same for the holder's own thread, which nobody waits for.
void enterAwaiting(Transaction& transaction);
// Ends the exchange (status written): wakes the holder if it waits, with
// tellFirstWaiters anyone waiting for the first of several (not needed when
// the holder's own thread ends it), and gives the completion its one count,
// which takeEnd takes before the answer is evaluated; until then the
// transaction stays taken, so the count is the last this thread does with it.
void endExchange(Transaction& transaction, bool tellFirstWaiters);
// Waits for the completion's count of an ended exchange (it follows the
// phase at once).
void takeEnd(Transaction& transaction);
// Waits up to waitMs (platform::kWaitForever: no limit, 0: only looks) while
// another thread has the exchange (queued, or carried on the wire); true once
// it is awaiting or ended.
bool awaitHandBack(Transaction& transaction, std::int32_t waitMs);
void enterCompleted(Transaction& transaction);
// Back to the pool from any taken phase; true for the one of two racing
// releases that did it.
bool enterReleased(Transaction& transaction);

}  // namespace q77
