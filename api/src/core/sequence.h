// Sequence numbers of a transaction's datagrams (1..6, then 1 again).
#pragma once

#include "core/records.h"

namespace q77 {

// Sets sequence to the next number and writes it into bits 4..6 of command[0].
void stampSequence(Transaction& transaction);
// True when a response's first byte carries the transaction's sequence number.
bool carriesSequence(const Transaction& transaction, std::uint8_t firstByte);
// The response's first byte with its sequence bits restored: 1s when bit 7 is
// set (an MM port byte reads 0xFF again), 0s otherwise.
std::uint8_t withoutSequence(std::uint8_t firstByte);

}  // namespace q77
