// The unpack handler against formats and response bytes from the fuzzer: it
// reads and writes exactly the bytes its format reserves, reverses each 16-
// and 32-bit item in place unless the entry says as-is, and copies items of
// every other width unchanged.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "input_reader.h"
#include "sched/builder.h"

namespace {

constexpr std::size_t kMostEntries = 8;
constexpr std::size_t kMostActionBytes = 255;  // what one action can reserve

// What the handler must produce, worked out item by item.
std::vector<std::uint8_t> expectedUnpack(const std::uint16_t* format, const std::vector<std::uint8_t>& response) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  for (const std::uint16_t* entry = format; *entry != 0; ++entry) {
    const std::size_t count = *entry & 0xFF;
    const std::size_t width = (*entry >> 8) & 0x7F;
    const bool swapped = (*entry & q77::kFormatAsIs) == 0 && (width == 2 || width == 4);
    for (std::size_t item = 0; item < count; ++item, at += width) {
      for (std::size_t i = 0; i < width; ++i) out.push_back(response[at + (swapped ? width - 1 - i : i)]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  std::array<std::uint16_t, kMostEntries + 1> format{};
  const std::size_t entries = input.byte() % (kMostEntries + 1);
  std::size_t total = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint16_t entry = input.word();
    if (entry == 0) break;  // the end of the format
    format[i] = entry;
    total += static_cast<std::size_t>(entry & 0xFF) * ((entry >> 8) & 0x7F);
  }
  // A format of more bytes than an action reserves is no format the library may hold.
  if (total > kMostActionBytes) return 0;
  FUZZ_CHECK(q77::responseBytesOf(format.data()) == total);

  std::vector<std::uint8_t> response(total);
  const auto given = input.rest();
  std::copy_n(given.begin(), std::min(given.size(), total), response.begin());
  const std::vector<std::uint8_t> expected = expectedUnpack(format.data(), response);

  // Blocks of exactly the reserved size: a byte read or written beyond shows under ASan.
  const auto source = std::make_unique<std::uint8_t[]>(total);
  const auto destination = std::make_unique<std::uint8_t[]>(total);
  std::copy(response.begin(), response.end(), source.get());
  q77::ActionRecord action{};
  action.count = static_cast<std::uint16_t>(total);
  action.source = source.get();
  action.destination = destination.get();
  action.handler = &q77::unpackHandler;
  action.format = format.data();
  q77::unpackHandler(&action);

  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), destination.get()));
  // The swap happens in place, so the response buffer holds host order too.
  FUZZ_CHECK(std::equal(expected.begin(), expected.end(), source.get()));
  return 0;
}
