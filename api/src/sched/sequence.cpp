/*
 * Numbers a transaction's datagram in bits 4 to 6 of its first command byte, tests whether an
 * answer carries the same number, and takes the number out of the answer's first byte again.
 */
#include "sched/sequence.h"

namespace q77 {

namespace {

constexpr std::uint8_t kSequenceBits = 0x70;
constexpr std::uint8_t kLastSequence = 6;
constexpr std::uint8_t kMmFrameBit = 0x80;

}  // namespace

void stampSequence(Transaction& transaction) {
  transaction.sequence = transaction.nextSequence;
  // After 6 comes 1, so the count does not return to 0.
  transaction.nextSequence = transaction.nextSequence >= kLastSequence ? 1 : transaction.nextSequence + 1;
  transaction.command[0] =
      static_cast<std::uint8_t>((transaction.command[0] & ~kSequenceBits) | (transaction.sequence << 4));
}

bool carriesSequence(const Transaction& transaction, std::uint8_t firstByte) {
  return ((firstByte & kSequenceBits) >> 4) == transaction.sequence;
}

std::uint8_t withoutSequence(std::uint8_t firstByte) {
  return (firstByte & kMmFrameBit) ? static_cast<std::uint8_t>(firstByte | kSequenceBits)
                                   : static_cast<std::uint8_t>(firstByte & ~kSequenceBits);
}

}  // namespace q77
