// A simulated COM port's command parser against a run of datagrams from the
// fuzzer: every non-empty datagram is answered with the port's status byte
// carrying the command's sequence bits, a rejected command with that byte
// alone, and no answer is longer than the 1024 bytes of a COM datagram.
#include <span>
#include <vector>

#include "com_port.h"
#include "com_wire.h"
#include "fuzz_check.h"
#include "input_reader.h"

namespace {

constexpr int kMostDatagrams = 32;
constexpr std::size_t kLongestDatagram = 1100;  // past the 1024 a port takes

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace comwire = q7700sim::comwire;
  // Loopback: what the port sends comes back on its receive line, so sends
  // feed later receives and counts.
  q7700sim::ComPort port(1, q7700sim::ComFarSide::loopback);
  fuzz::InputReader input(data, size);
  std::vector<std::uint8_t> answer;
  for (int i = 0; i < kMostDatagrams && !input.empty(); ++i) {
    const std::span<const std::uint8_t> datagram = input.bytes(input.word() % (kLongestDatagram + 1));
    const bool answered = port.handle(datagram, answer);
    FUZZ_CHECK(answered == !datagram.empty());
    if (!answered) continue;
    FUZZ_CHECK(!answer.empty() && answer.size() <= comwire::kMaxDatagram);
    FUZZ_CHECK((answer[0] & comwire::kSequenceBits) == (datagram[0] & comwire::kSequenceBits));
    if (answer[0] & comwire::kRejected) FUZZ_CHECK(answer.size() == 1);
  }
  return 0;
}
