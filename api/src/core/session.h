// Opening and tearing down one MM session.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace q77 {

// Creates every resource of a closed session; a Q77_BoardOpen result code.
std::uint32_t openSession(MmSession& session, std::uint32_t localAddress, std::uint32_t mmAddress);
// Marks an open session closing and posts the stop entry to its I/O workers
// (the first half of a close; teardownSession is the second).
void beginClose(MmSession& session);
// Waits for the I/O workers, for every exchange on the wire (also those callers
// carry) and for all 20 transactions, destroys everything and zeroes the record.
void teardownSession(MmSession& session);

}  // namespace q77
