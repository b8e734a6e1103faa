// The value helpers and the version text, through the public interface.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "q7700.h"

namespace {

TEST(Bitmask, ShiftsByNModulo32) {
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 6> cases{{
      {0, 1u}, {1, 2u}, {31, 0x80000000u}, {32, 1u}, {33, 2u}, {0xFFFFFFFFu, 0x80000000u}}};
  for (auto [n, expected] : cases) EXPECT_EQ(Q77_Bitmask(n), expected) << "n = " << n;
}

TEST(Casts, ReturnTheirArgumentUnchanged) {
  const intptr_t values[] = {0, -1, 0x12345678, INTPTR_MAX, INTPTR_MIN};
  for (intptr_t v : values) {
    EXPECT_EQ(Q77_CastAsLong(v), v);
    EXPECT_EQ(Q77_CastAsShort(v), v);
  }
  EXPECT_EQ(static_cast<std::int16_t>(Q77_CastAsShort(0x12345678)), 0x5678);
}

TEST(CopyAny, CopiesExactlyLengthBytes) {
  const std::array<std::uint8_t, 4> source{1, 2, 3, 4};
  std::array<std::uint8_t, 4> destination{9, 9, 9, 9};
  Q77_CopyAny(destination.data(), source.data(), 3);
  EXPECT_EQ(destination, (std::array<std::uint8_t, 4>{1, 2, 3, 9}));
}

TEST(CopyAny, ZeroOrNegativeLengthCopiesNothing) {
  const std::array<std::uint8_t, 2> source{1, 2};
  std::array<std::uint8_t, 2> destination{9, 9};
  Q77_CopyAny(destination.data(), source.data(), 0);
  Q77_CopyAny(destination.data(), source.data(), -5);
  EXPECT_EQ(destination, (std::array<std::uint8_t, 2>{9, 9}));
}

TEST(DriverVersion, IsTheLibrarysOwnConstantText) {
  EXPECT_EQ(std::string(Q77_DriverVersion()), "2.0.5");
  EXPECT_EQ(Q77_DriverVersion(), Q77_DriverVersion());
}

}  // namespace
