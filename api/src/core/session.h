// The objects of one MM session and its opening and closing.
//
// A session's locks and semaphores live from Q77_DriverOpen to
// Q77_DriverClose, not from one open to its close: a thread that reaches a
// session just while it closes or reopens then always finds them alive.
// Opening makes the sockets and the I/O workers and fills the pool; closing
// empties the pool and ends them again.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

// Creates the session's locks and semaphores (its pool empty, its I/O slots
// taken); false when one cannot be made (those made are destroyed again).
bool createSessionObjects(MmSession& session);
// Destroys them; the session must be closed.
void destroySessionObjects(MmSession& session);

// Opens a closed session (the caller holds its lifeLock); a Q77_BoardOpen result code.
std::uint32_t openSession(MmSession& session, std::uint32_t localAddress, std::uint32_t mmAddress);
// Marks a session closing and posts the stop entry to its I/O workers, once
// (the first half of a close, so that several sessions can wind down together).
void beginClose(MmSession& session);
// Closes an open session (the caller holds its lifeLock): marks it closing,
// lets the I/O workers finish what is queued, waits for every exchange on the
// wire (also those callers carry) and for all 20 transactions, then closes the
// sockets. Transactions taken while it closes come preset with 0x500 until it
// starts to wait for the pool; from then on the pool hands out none.
void closeSession(MmSession& session);

}  // namespace q77
