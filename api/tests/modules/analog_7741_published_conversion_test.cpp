// The 7741's input conversion of thermocouple channels against printed
// values of the published ITS-90 tables (NIST Monograph 175 / NIST SRD 60,
// the same in IEC 60584-1), through the whole conversion: counts, scale,
// cold-junction compensation, lookup, units.
//
// The state's 100 mV range is calibrated to exactly 1 uV per count
// (32.000 mV reference over 32000 counts), so the raw reading of a channel is
// the printed emf in microvolts: the hot junction's emf minus the cold
// junction's, as a thermocouple wired to the module would make it.
//
// Tolerance: the two printed values are rounded to 0.5 uV each (1 uV in all,
// times the degC per uV at the hot end) plus 0.035 degC for the table's
// interpolation and generation.
#include <gtest/gtest.h>

#include "modules/analog.h"

namespace {

namespace a = q77::modules::analog;

constexpr int kChannel = 5;

a::Iom7741State microvoltPerCount(std::uint8_t type, double junctionCelsius, bool exact) {
  a::Iom7741State s{};
  s.CjSensorCount = 8;
  s.AdcRef10V = 10.0;
  s.AdcRef100mV = 0.032;
  s.CalRef10V = s.CalRef100mV = 32000;
  a::recompute(s);
  s.AinTypes[kChannel] = type;
  s.CjTemp[kChannel] = junctionCelsius;
  s.CjcExact[kChannel] = exact ? 1 : 0;
  return s;
}

struct PrintedCase {
  const char* what;
  std::uint8_t type;       // the module's type code
  double hotCelsius;       // printed temperature of the hot junction
  int hotMicrovolts;       // its printed emf
  int junctionMicrovolts;  // printed emf at 25 degC
};

// Hot ends within what a 16-bit count of 1 uV can hold; cold junctions at 25 degC.
const PrintedCase kCases[] = {
    {"K 500 degC", 8, 500, 20644, 1000}, {"J 400 degC", 7, 400, 21848, 1277}, {"T 300 degC", 12, 300, 14862, 992},
    {"E 400 degC", 6, 400, 28946, 1495}, {"N 800 degC", 9, 800, 28455, 659},  {"S 1000 degC", 11, 1000, 9587, 143},
};

// degC per uV at the hot end, from the two table entries it lies between.
double celsiusPerMicrovolt(const PrintedCase& c) {
  const q77::modules::ThermocoupleTable& t = *a::kAinTypeInfo[c.type].thermocouple;
  const auto i = static_cast<int>((c.hotMicrovolts * 1e-6 - t.FirstVolts) / t.StepVolts);
  return (t.Temps[i + 1] - t.Temps[i]) / (t.StepVolts * 1e6);
}

double allowed(const PrintedCase& c) { return 1.0 * celsiusPerMicrovolt(c) + 0.035; }

// With the exact method the junction's emf is added before the lookup, so the
// hot junction's printed temperature comes back, in degC and in degF.
TEST(Analog7741PublishedConversion, ExactCompensationGivesTheHotJunctionsPrintedTemperature) {
  for (const PrintedCase& c : kCases) {
    a::Iom7741State s = microvoltPerCount(c.type, 25.0, true);
    const auto raw = static_cast<std::int16_t>(c.hotMicrovolts - c.junctionMicrovolts);
    EXPECT_NEAR(a::convertInput(s, kChannel, raw), c.hotCelsius, allowed(c)) << c.what;
    s.TempUnits = 1;
    EXPECT_NEAR(a::convertInput(s, kChannel, raw), c.hotCelsius * 1.8 + 32.0, 1.8 * allowed(c)) << c.what << " in degF";
  }
}

// With the junction at 0 degC both methods read the printed emf as printed.
TEST(Analog7741PublishedConversion, AJunctionAtZeroReadsThePrintedTableWithEitherMethod) {
  for (const PrintedCase& c : kCases) {
    for (const bool exact : {false, true}) {
      const a::Iom7741State s = microvoltPerCount(c.type, 0.0, exact);
      EXPECT_NEAR(a::convertInput(s, kChannel, static_cast<std::int16_t>(c.hotMicrovolts)), c.hotCelsius, allowed(c))
          << c.what << (exact ? ", exact" : ", additive");
    }
  }
}

// The additive method adds the junction's temperature to the table's: the
// emf of K at 500 degC read with the junction at 25 degC is 525 degC, while
// the emf a K at 500 degC really makes against a 25 degC junction reads about
// 1.5 degC high (the known error of the method: the 1.000 mV of the junction
// stands for fewer degrees at the hot end, where the slope is steeper).
TEST(Analog7741PublishedConversion, AdditiveCompensationAddsTheJunctionsTemperature) {
  const PrintedCase& k = kCases[0];
  const a::Iom7741State s = microvoltPerCount(k.type, 25.0, false);
  EXPECT_NEAR(a::convertInput(s, kChannel, static_cast<std::int16_t>(k.hotMicrovolts)), 525.0, allowed(k));
  const double wired = a::convertInput(s, kChannel, static_cast<std::int16_t>(k.hotMicrovolts - k.junctionMicrovolts));
  EXPECT_GT(wired, 501.0);
  EXPECT_LT(wired, 502.0);
}

}  // namespace
