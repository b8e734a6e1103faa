// Moving transactions over UDP: the one road of every transaction to the
// wire (run on the calling thread, sent there and received by whoever comes
// to wait, or queued for the I/O workers), and the threads' lifetime.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

// Who may carry a launched transaction's exchange.
// Either runs on the calling thread only when nothing is queued and an I/O
// slot is free; otherwise the transaction is queued for the I/O workers.
enum class Carrier : std::uint8_t {
  SendHere,        // the calling thread sends and goes on; the receive waits for a claim
  CallerIfIdle,    // the calling thread carries the whole exchange
};

// Sends a finished datagram (commandLength bytes of command, its sequence
// number stamped) of an admitted transaction to the session's MM: runs the
// exchange with timeoutMs per try on the calling thread or queues it (a
// closing session records 0x500 instead). Either way its exchange ends with 0,
// 0xA00, 0xB00 or 0x500 in status. Returns 0 when it was launched, else the
// failure that kept it off the wire.
std::uint32_t launch(Transaction& transaction, std::int32_t timeoutMs, Carrier carrier);

// Who carries a claimed exchange: the holder's own thread (the watcher must
// know the deadline of what it hands back), an I/O worker, or the watcher
// (the waits for the first of several must learn of what these two end or
// hand back, as they cannot watch a socket claimed elsewhere).
enum class Claimer : std::uint8_t { Caller, Worker, Watcher };

// The holder of a claim on an exchange on the wire carries it on for up to
// limitMs (platform::kWaitForever: to its end; 0: what has arrived, and the
// resend or time-out a passed deadline asks for). True when the exchange
// ended; false when the limit came first and the exchange was handed back.
bool carryOn(Transaction& transaction, std::int32_t limitMs, Claimer claimer = Claimer::Caller);
// Hands a claimed exchange back to be awaited, as carryOn does.
void rearm(Transaction& transaction, Claimer claimer = Claimer::Caller);

// Closes the queue and posts the stop entry behind everything queued
// (first half of a session's close).
void postStop(MmSession& session);

// Starts the session's four I/O workers and its watcher; false when one cannot
// be started (the workers already running are stopped again).
bool startIoWorkers(MmSession& session);
// Joins every I/O worker that runs; the stop entry must be posted.
void joinIoWorkers(MmSession& session);

}  // namespace q77
