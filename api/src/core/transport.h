// Moving transactions over UDP: send once and receive once (also used alone by
// the network reset), the work queue's producer side, the dispatcher and the
// I/O worker.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

// The MM's UDP port of a channel: 10000 + channel.
std::uint16_t udpPortOf(std::uint8_t channel);

// Sends commandLength bytes of command to the session's MM if the socket is
// writable at this instant; true when all of them went out (statSent counts it).
bool sendOnce(Transaction& transaction);
// Waits up to timeoutMs for a datagram and reads it into response; true when one
// arrived (a read error counts as an empty one; statReceived counts it).
// sourceAddress, when given, receives the sender's address.
bool receiveOnce(Transaction& transaction, std::uint32_t* sourceAddress = nullptr);

// Puts the transaction on its session's work queue with timeoutMs, or records
// 0x500 when the session is closing. Returns the transaction's status.
std::uint32_t enqueue(Transaction& transaction, std::int32_t timeoutMs);
// Posts the stop entry and closes the queue (first half of a session's close).
void postStop(MmSession& session);

// Starts the session's four I/O workers; false when one cannot be started
// (those already running are stopped again).
bool startIoWorkers(MmSession& session);
// Stops and joins every I/O worker that runs; each must be idle.
void stopIoWorkers(MmSession& session);

// Thread bodies; the argument is the MmSession.
void* dispatcherMain(void* session);
void* ioWorkerMain(void* session);

}  // namespace q77
