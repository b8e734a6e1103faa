// Moving transactions over UDP: the one road of every transaction to the
// wire (run on the calling thread or queued for the I/O workers), and the
// workers' lifetime.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

// Who may carry a launched transaction's exchange.
enum class Carrier : std::uint8_t {
  Workers,         // always queued for the I/O workers (the caller goes on at once)
  CallerIfIdle,    // the calling thread, when nothing is queued and an I/O slot is free
};

// Sends a finished datagram (commandLength bytes of command, its sequence
// number stamped) of an admitted transaction to the session's MM: runs the
// exchange with timeoutMs per try on the calling thread or queues it (a
// closing session records 0x500 instead). Either way its exchange ends with 0,
// 0xA00, 0xB00 or 0x500 in status. Returns 0 when it was launched, else the
// failure that kept it off the wire.
std::uint32_t launch(Transaction& transaction, std::int32_t timeoutMs, Carrier carrier);

// Closes the queue and posts the stop entry behind everything queued
// (first half of a session's close).
void postStop(MmSession& session);

// Starts the session's four I/O workers; false when one cannot be started
// (those already running are stopped again).
bool startIoWorkers(MmSession& session);
// Joins every I/O worker that runs; the stop entry must be posted.
void joinIoWorkers(MmSession& session);

}  // namespace q77
