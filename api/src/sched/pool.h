// The transaction pool of an MM session: take, validate, release.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

// Takes a free transaction of an open (or closing) session without waiting and
// prepares it for building; null when none is free or the session is not open.
// A closing session hands it out preset to 0x500.
Transaction* take(MmSession& session, std::uint8_t channel, std::int32_t retries);
// The transaction a handle names when it is currently taken; null otherwise.
Transaction* validate(const void* handle);
// Returns a taken transaction to its pool; anything else is ignored.
void release(const void* handle);
// Returns a transaction that was validated as taken to its pool (of two
// releases that race, only one gives it back).
void releaseTaken(Transaction& transaction);

}  // namespace q77
