/*
 * Numbers a transaction's command datagrams so that a response can be matched to the one it
 * answers: carriesSequence compares with the number stampSequence wrote last.
 */
#include "core/sequence.h"

#include "core/wire.h"

namespace q77 {

void stampSequence(Transaction& transaction) {
  transaction.sequence = transaction.nextSequence;
  // Wraps from 6 to 1, so 0 is never stamped after a start at 1.
  transaction.nextSequence = transaction.nextSequence >= wire::kLastSequence ? 1 : transaction.nextSequence + 1;
  // The old bits are cleared first; otherwise 2 stamped over 1 would read as 3.
  transaction.command[0] = static_cast<std::uint8_t>((transaction.command[0] & ~wire::kSequenceBits) |
                                                     (transaction.sequence << wire::kSequenceShift));
}

bool carriesSequence(const Transaction& transaction, std::uint8_t firstByte) {
  return ((firstByte & wire::kSequenceBits) >> wire::kSequenceShift) == transaction.sequence;
}

std::uint8_t withoutSequence(std::uint8_t firstByte) {
  return (firstByte & wire::kMmFrameBit) ? static_cast<std::uint8_t>(firstByte | wire::kSequenceBits)
                                         : static_cast<std::uint8_t>(firstByte & ~wire::kSequenceBits);
}

}  // namespace q77
