// The life of a transaction as one phase, and every change of it:
//
//   released --take--> building --start--> queued --I/O slot--> on the wire
//                         |   \________ carried by the caller ___/   |
//                         |                                     exchange ended
//                         |                                          |
//                         +--nothing to send--> completed <--evaluate+
//   any taken phase --release (after its exchange has ended)--> released
//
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
  PHASE_ON_WIRE,       // its exchange runs (on an I/O worker or on the caller's thread)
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
// Ends the exchange (status written): wakes anyone waiting for the first of
// several and gives the completion its one count, which awaitEnd takes before
// the answer is evaluated; until then the transaction stays taken.
void endExchange(Transaction& transaction);
// Waits up to waitMs (platform::kWaitForever: no limit, 0: only looks) for a
// queued or carried exchange to end; true once it has, with the completion's
// count taken (so the ending thread is done with the transaction).
bool awaitEnd(Transaction& transaction, std::int32_t waitMs);
void enterCompleted(Transaction& transaction);
// Back to the pool from any taken phase; true for the one of two racing
// releases that did it.
bool enterReleased(Transaction& transaction);

}  // namespace q77
