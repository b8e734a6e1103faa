// The simulated MM's frame parser against a run of datagrams from the fuzzer,
// with model time moving between them (so resets end and PWM patterns move):
// every answer splits exactly into response frames of 3..254 bytes and
// carries the first command byte's sequence bits, or is empty.
#include <chrono>
#include <span>

#include "fuzz_check.h"
#include "input_reader.h"
#include "mm_device.h"
#include "response_frames.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMostDatagrams = 32;
constexpr std::size_t kLongestDatagram = 1100;  // past the MM's 1024, to reach that check
constexpr std::uint8_t kSequenceBits = 0x70;

q7700sim::MmConfig rack() {
  q7700sim::MmConfig config;
  config.address = "127.0.0.1";
  config.resetTime = 20ms;
  // One module of every model number the library knows, and one it does not.
  const std::pair<int, int> plugged[] = {{0, 7741}, {1, 7723}, {2, 7746}, {3, 7762}, {4, 7768},
                                         {5, 7785}, {6, 7727}, {7, 7729}, {9, 99}};
  for (const auto& [port, model] : plugged) config.modules.push_back({port, model, 0x0100, {}});
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const q7700sim::MmConfig config = rack();
  q7700sim::MmDevice mm(config);
  fuzz::InputReader input(data, size);
  std::chrono::nanoseconds now{0};
  q7700sim::Bytes answer;
  for (int i = 0; i < kMostDatagrams && !input.empty(); ++i) {
    now += std::chrono::milliseconds(input.byte());
    const std::span<const std::uint8_t> datagram = input.bytes(input.word() % (kLongestDatagram + 1));
    if (!mm.handle(datagram, now, answer)) continue;
    FUZZ_CHECK(q7700sim::wellFormed(answer));
    if (!answer.empty()) FUZZ_CHECK((answer[0] & kSequenceBits) == (datagram[0] & kSequenceBits));
  }
  return 0;
}
