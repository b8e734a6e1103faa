// The 7741's arithmetic on a state of known readings: scales, cold-junction
// temperatures and the input conversion by type.
#include <gtest/gtest.h>

#include "modules/analog.h"

namespace {

namespace a = q77::modules::analog;

a::Iom7741State registered(int sensors) {
  a::Iom7741State s{};
  s.CjSensorCount = sensors;
  s.AdcRef10V = 10.0;
  s.AdcRef100mV = 0.1;
  s.CalRef10V = s.CalRef100mV = 32000;
  a::recompute(s);
  return s;
}

TEST(Analog7741Arithmetic, ScalesAndColdJunctions) {
  a::Iom7741State s = registered(8);
  EXPECT_DOUBLE_EQ(s.Scale10V, 0.0003125);
  EXPECT_DOUBLE_EQ(s.Scale100mV, 0.000003125);
  s.CjRaw[3] = 2500;
  a::recompute(s);
  EXPECT_DOUBLE_EQ(s.CjTemp[6], 78.125);  // channels 6 and 7 use sensor 3
  EXPECT_DOUBLE_EQ(s.CjTemp[7], 78.125);
  EXPECT_DOUBLE_EQ(s.CjTemp[8], 0.0);

  a::Iom7741State two = registered(2);
  two.CjRaw[1] = 2500;
  a::recompute(two);
  EXPECT_DOUBLE_EQ(two.CjTemp[7], 0.0);  // sensor 0 serves channels 0..7, sensor 1 channels 8..15
  EXPECT_DOUBLE_EQ(two.CjTemp[8], 78.125);

  s.CalZero10V = -1;
  s.CalRef10V = 32767;  // a span of 32768 must not wrap in 16 bits
  s.CalZero100mV = s.CalRef100mV = 5;
  a::recompute(s);
  EXPECT_DOUBLE_EQ(s.Scale10V, 10.0 / 32768);
  EXPECT_EQ(s.Scale100mV, 0.0);
}

TEST(Analog7741Arithmetic, InputConversionByType) {
  a::Iom7741State s = registered(8);
  s.CalZero10V = 7;
  s.AinTypes[0] = 2;
  s.AinTypes[1] = 0;
  EXPECT_EQ(a::convertInput(s, 0, 7), 0.0);
  EXPECT_DOUBLE_EQ(a::convertInput(s, 1, 1007), 1024.0);

  // A thermocouple in degF is its degC reading converted (the degC values
  // themselves are held to the printed tables in the published-conversion test).
  s.AinTypes[2] = 8;
  s.CjTemp[2] = 25.0;
  const std::int16_t raw = 6400;  // 20 mV at the registration scale
  const double celsius = a::convertInput(s, 2, raw);
  s.TempUnits = 1;
  EXPECT_NEAR(a::convertInput(s, 2, raw), celsius * 1.8 + 32.0, 1e-9);
}

TEST(Analog7741Arithmetic, DacCodesClampAndTruncate) {
  a::Iom7741State s{};
  for (auto& cal : s.DacCal) cal = {0, 1.0};
  EXPECT_EQ(a::dacCode(s, 0, 11.0), 32767);
  EXPECT_EQ(a::dacCode(s, 0, 10.0), 32767);
  EXPECT_EQ(a::dacCode(s, 0, -11.0), -32768);
  EXPECT_EQ(a::dacCode(s, 0, 1.00001), 3276);
  EXPECT_EQ(a::dacCode(s, 0, -1.00001), -3276);  // toward zero
  s.DacCal[1] = {-40, 1.1};
  EXPECT_EQ(a::dacCode(s, 1, 1.0), static_cast<std::int16_t>(3276.8 * 1.1 - 40));
}

}  // namespace
