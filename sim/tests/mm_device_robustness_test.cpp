// The MM's device core against arbitrary bytes: it never reads outside the
// datagram, and whatever it answers is a well-formed response datagram.
#include <gtest/gtest.h>

#include <random>

#include "mm_device.h"
#include "response_frames.h"

namespace q7700sim {
namespace {

TEST(MmDeviceRobustness, RandomDatagramsGetWellFormedAnswersOrNone) {
  MmConfig config;
  config.address = "127.0.0.1";
  config.resetTime = std::chrono::milliseconds(0);
  const std::pair<int, int> plugged[] = {{0, 99}, {1, 7723}, {2, 7727}, {3, 7729}, {7, 7785}};
  for (const auto& [port, model] : plugged) config.modules.push_back({port, model, 0x0100, {}});
  MmDevice mm(config);

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes answer;
  int answered = 0;
  for (int i = 0; i < 20000; ++i) {
    // Mostly plausible frames (small ports, opcodes near the real ones), sometimes noise.
    Bytes datagram;
    const int frames = 1 + i % 4;
    for (int f = 0; f < frames; ++f) {
      const int length = 3 + byte(random) % 10;
      datagram.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? byte(random) : (byte(random) % 3 == 0 ? 0xFF : byte(random) % 9)));
      datagram.push_back(static_cast<std::uint8_t>(i % 11 == 0 ? byte(random) : length));
      for (int k = 2; k < length; ++k)
        datagram.push_back(static_cast<std::uint8_t>(byte(random) % 2 ? byte(random) % 10 : 0xF0 + byte(random) % 16));
    }
    if (i % 13 == 0) datagram.resize(static_cast<std::size_t>(byte(random)) % (datagram.size() + 1));
    // An exact-size heap copy, so a sanitizer sees any read past its end.
    const auto copy = std::make_unique<std::uint8_t[]>(datagram.size());
    std::copy(datagram.begin(), datagram.end(), copy.get());
    if (mm.handle(std::span<const std::uint8_t>(copy.get(), datagram.size()), std::chrono::nanoseconds(i), answer)) {
      ++answered;
      ASSERT_TRUE(wellFormed(answer)) << "datagram " << i;
      // An empty acknowledgement (only IOM resets) carries no sequence bits.
      if (!answer.empty()) {
        ASSERT_EQ(answer[0] & 0x70, datagram[0] & 0x70) << "datagram " << i;
      }
    }
  }
  // The mix exercises both sides.
  EXPECT_GT(answered, 1000);
  EXPECT_LT(answered, 20000);
}

}  // namespace
}  // namespace q7700sim
