// The generated thermocouple tables against the reference functions they come
// from, and the lookup at the grid points, between them and off both ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "modules/thermocouple_tables.h"
#include "thermocouple_reference.h"

namespace {

using q77::modules::kThermocoupleGrids;
using q77::modules::kThermocoupleTables;
using q77::modules::thermocoupleLookup;
using q77::modules::ThermocoupleTable;

constexpr double kEntryToleranceCelsius = 0.005;

const ThermocoupleTable& tableOf(char type) {
  for (int k = 0; k < q77::modules::kThermocoupleTypeCount; ++k)
    if (kThermocoupleGrids[k].type == type) return kThermocoupleTables[k];
  throw std::invalid_argument("no such type");
}

double gridVolts(const ThermocoupleTable& t, int i) { return t.FirstVolts + i * t.StepVolts; }

// Each entry is where the reference function meets the entry's grid voltage:
// the function's value there misses the grid voltage by less than the voltage
// that 0.005 degC makes at that temperature. Prints the worst deviation per type.
TEST(ThermocoupleTables, EveryEntryIsTheReferenceTemperatureOfItsGridVoltage) {
  for (int k = 0; k < q77::modules::kThermocoupleTypeCount; ++k) {
    const ThermocoupleTable& table = kThermocoupleTables[k];
    const thermocouple::ReferenceFunction& f = thermocouple::kFunctions[k];
    ASSERT_EQ(table.EntryCount, kThermocoupleGrids[k].entryCount);
    double worstCelsius = 0.0;
    for (int i = 0; i < table.EntryCount; ++i) {
      const double t = table.Temps[i];
      const double missMillivolts = thermocouple::emfMillivolts(f, t) - gridVolts(table, i) * 1000.0;
      const double slope = thermocouple::seebeckMillivoltsPerDegree(f, t);
      ASSERT_GT(slope, 0.0) << f.type << " entry " << i;
      EXPECT_LE(std::fabs(missMillivolts), kEntryToleranceCelsius * slope) << f.type << " entry " << i << " at " << t;
      worstCelsius = std::max(worstCelsius, std::fabs(missMillivolts) / slope);
      if (i > 0) {
        EXPECT_GT(t, table.Temps[i - 1]) << f.type << " entries must rise at " << i;
      }
    }
    std::printf("type %c: %4d entries, %9.3f .. %8.3f degC, largest deviation %.3g degC\n", f.type, table.EntryCount,
                table.Temps[0], table.Temps[table.EntryCount - 1], worstCelsius);
  }
}

// The temperatures the grids are meant to cover.
TEST(ThermocoupleTables, EndsCoverTheirRanges) {
  struct Ends {
    char type;
    double first, last;
  };
  const Ends cases[] = {{'B', 100, 1819}, {'C', 0, 2313}, {'E', -200, 1008}, {'J', -200, 768}, {'K', -200, 1376},
                        {'N', -200, 1299}, {'R', 0, 1768}, {'S', -22, 1767}, {'T', -200, 408}};
  for (const Ends& e : cases) {
    const ThermocoupleTable& t = tableOf(e.type);
    EXPECT_NEAR(t.Temps[0], e.first, 1.0) << e.type;
    EXPECT_NEAR(t.Temps[t.EntryCount - 1], e.last, 1.0) << e.type;
  }
}

// At every grid voltage of every table the lookup gives the entry itself,
// even where the division lands just below the integer.
TEST(ThermocoupleLookup, AtEachGridVoltageGivesTheEntry) {
  for (const ThermocoupleTable& table : kThermocoupleTables)
    for (int i = 0; i < table.EntryCount - 1; ++i)
      ASSERT_NEAR(thermocoupleLookup(table, gridVolts(table, i)), table.Temps[i], 1e-9) << "entry " << i;
}

TEST(ThermocoupleLookup, BetweenAndBeyondTheGrid) {
  const ThermocoupleTable& k = tableOf('K');
  const ThermocoupleTable& b = tableOf('B');
  const double kSlope = (k.Temps[1] - k.Temps[0]) / k.StepVolts;
  struct Case {
    const char* what;
    const ThermocoupleTable& table;
    double volts;
    double expected;
    double tolerance;
  };
  const Case cases[] = {
      {"K at its first grid voltage", k, -0.005891, k.Temps[0], 1e-9},
      {"K halfway between entries 100 and 101", k, gridVolts(k, 100) + k.StepVolts / 2,
       (k.Temps[100] + k.Temps[101]) / 2, 1e-9},
      {"B below its first entry by more than a step", b, 0.0, b.Temps[0], 0.0},
      {"K less than a step below the first entry extends the first interval", k, -0.005921,
       k.Temps[0] - 0.000030 * kSlope, 1e-6},
      {"K beyond the last grid voltage", k, 0.06, k.Temps[k.EntryCount - 1], 0.0},
      {"S near 500 degC", tableOf('S'), 0.004233, 500.0, 0.05},
      {"R near 500 degC", tableOf('R'), 0.004471, 500.0, 0.05},
  };
  for (const Case& c : cases) EXPECT_NEAR(thermocoupleLookup(c.table, c.volts), c.expected, c.tolerance) << c.what;
  EXPECT_LT(thermocoupleLookup(k, -0.005921), k.Temps[0]);
  EXPECT_NEAR(k.Temps[0], -200.0, 0.1);  // -5.891 mV is -200 degC rounded to the microvolt
  EXPECT_NEAR(k.Temps[k.EntryCount - 1], 1376.0, 1.0);
}

}  // namespace
