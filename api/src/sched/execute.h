// Execution and completion of a transaction, behind the Q77_SchedExecute...
// exports; the library's own procedures use these directly.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "core/transport.h"

namespace q77 {

// Closes the last frame and launches the transaction (or completes it at once
// when there is nothing to send); carrier says whether the calling thread may
// carry the exchange itself. Returns status, or Q77_ERR_STARTED (not recorded)
// when it was started before in this take.
std::uint32_t startExecution(Transaction& transaction, std::int32_t timeoutMs, Carrier carrier);
// Waits up to waitMs (platform::kWaitForever: no limit) for the answer; checks
// and evaluates it once. Q77_ERR_PENDING while it is still out.
std::uint32_t waitAndEvaluate(Transaction& transaction, std::int32_t waitMs);
// Waits for a transaction still out, then copies the 16 IOM status bytes (when
// iomStatusOut is given), releases it and returns its status.
std::uint32_t finishExecution(Transaction& transaction, std::uint8_t* iomStatusOut);
// Admits and launches a datagram written straight into command (commandLength
// bytes, no frames) and waits for it without limit; the caller reads response
// itself. Returns the status.
std::uint32_t exchangeDatagram(Transaction& transaction, std::int32_t timeoutMs);
// Start (the caller may carry the exchange), wait without limit, copy the IOM status bytes when the start succeeded, release.
std::uint32_t executeAndRelease(Transaction& transaction, std::int32_t timeoutMs, std::uint8_t* iomStatusOut);

}  // namespace q77
