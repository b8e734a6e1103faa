// The 7741's thermocouple tables against the printed values of the published
// temperature-emf tables, read backwards: the emf printed for a temperature,
// looked up in the library's table, must give that temperature back.
//
// The points are copied from the printed tables, never computed here, so a
// wrong coefficient, range bound or exponential constant in the reference
// functions the tables are generated from shows up as a wrong temperature.
//
// Source of every point below: the ITS-90 reference tables of NIST
// Monograph 175 (1993), as printed in NIST Standard Reference Database 60
// (type_b.tab ... type_t.tab); IEC 60584-1 and ASTM E230 print the same
// tables. Reference junction at 0 degC, emf in mV rounded to 0.001 mV.
// Type C (ASTM E988) is not among them: no printed copy of its table was at
// hand, so its table is checked only against the function it is made from.
//
// Tolerance of each point, in degC:
//   0.0005 mV x (degC per mV at the point)  the printed value's rounding,
//                                           taken from the table's own slope;
//   + 0.035 degC                            the linear interpolation between
//                                           grid entries (at most 0.029 degC,
//                                           type B at its low end) and the
//                                           generator's 0.005 degC per entry.
// A coefficient off in its fourth significant figure moves the emf by tens
// of microvolts over most of a range, many times this.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "modules/thermocouple_tables.h"

namespace {

using q77::modules::kThermocoupleGrids;
using q77::modules::kThermocoupleTables;
using q77::modules::kThermocoupleTypeCount;
using q77::modules::thermocoupleLookup;
using q77::modules::ThermocoupleTable;

constexpr double kRoundingMillivolts = 0.0005;
constexpr double kInterpolationCelsius = 0.035;

struct PrintedPoint {
  double celsius;
  double millivolts;
};

struct PrintedTable {
  char type;
  std::vector<PrintedPoint> points;
};

// Within each type's table grid (B from 100 degC, J to 768, N to 1299,
// S from -22 to 1767, T to 408 degC; the grids end where the module's
// input range does).
const PrintedTable kPrinted[] = {
    {'B',
     {{200, 0.178}, {300, 0.431}, {400, 0.787}, {500, 1.242}, {600, 1.792}, {700, 2.431}, {800, 3.154}, {900, 3.957},
      {1000, 4.834}, {1100, 5.780}, {1200, 6.786}, {1300, 7.848}, {1400, 8.956}, {1500, 10.099}, {1600, 11.263},
      {1700, 12.433}, {1800, 13.591}}},
    {'E',
     {{-200, -8.825}, {-100, -5.237}, {100, 6.319}, {200, 13.421}, {300, 21.036}, {400, 28.946}, {500, 37.005},
      {600, 45.093}, {700, 53.112}, {800, 61.017}, {900, 68.787}, {1000, 76.373}}},
    {'J',
     {{-200, -7.890}, {-100, -4.633}, {100, 5.269}, {200, 10.779}, {300, 16.327}, {400, 21.848}, {500, 27.393},
      {600, 33.102}, {700, 39.132}, {760, 42.919}}},
    {'K',
     {{-200, -5.891}, {-100, -3.554}, {100, 4.096}, {200, 8.138}, {300, 12.209}, {400, 16.397}, {500, 20.644},
      {600, 24.905}, {700, 29.129}, {800, 33.275}, {900, 37.326}, {1000, 41.276}, {1100, 45.119}, {1200, 48.838},
      {1300, 52.410}, {1372, 54.886}}},
    {'N',
     {{-200, -3.990}, {-100, -2.407}, {100, 2.774}, {200, 5.913}, {300, 9.341}, {400, 12.974}, {500, 16.748},
      {600, 20.613}, {700, 24.527}, {800, 28.455}, {900, 32.371}, {1000, 36.256}, {1100, 40.087}, {1200, 43.846}}},
    {'R',
     {{100, 0.647}, {200, 1.469}, {300, 2.401}, {400, 3.408}, {500, 4.471}, {600, 5.583}, {700, 6.743}, {800, 7.950},
      {900, 9.205}, {1000, 10.506}, {1100, 11.850}, {1200, 13.228}, {1300, 14.629}, {1400, 16.040}, {1500, 17.451},
      {1600, 18.849}, {1700, 20.222}, {1768, 21.101}}},
    {'S',
     {{100, 0.646}, {200, 1.441}, {300, 2.323}, {400, 3.259}, {500, 4.233}, {600, 5.239}, {700, 6.275}, {800, 7.345},
      {900, 8.449}, {1000, 9.587}, {1100, 10.757}, {1200, 11.951}, {1300, 13.159}, {1400, 14.373}, {1500, 15.582},
      {1600, 16.777}, {1700, 17.947}}},
    {'T', {{-200, -5.603}, {-100, -3.379}, {100, 4.279}, {200, 9.288}, {300, 14.862}, {400, 20.872}}},
};

const ThermocoupleTable& tableOf(char type) {
  for (int k = 0; k < kThermocoupleTypeCount; ++k)
    if (kThermocoupleGrids[k].type == type) return kThermocoupleTables[k];
  throw std::invalid_argument("no such type");
}

// degC per mV of the table around volts, from the two entries it lies between.
double celsiusPerMillivolt(const ThermocoupleTable& table, double volts) {
  int i = static_cast<int>((volts - table.FirstVolts) / table.StepVolts);
  if (i < 0) i = 0;
  if (i > table.EntryCount - 2) i = table.EntryCount - 2;
  return (table.Temps[i + 1] - table.Temps[i]) / (table.StepVolts * 1000.0);
}

// Every printed point of every type; prints the largest miss per type beside
// what it was allowed.
TEST(ThermocouplePublishedValues, ThePrintedEmfLooksUpToThePrintedTemperature) {
  for (const PrintedTable& printed : kPrinted) {
    const ThermocoupleTable& table = tableOf(printed.type);
    double worstMiss = 0.0, worstAllowed = 0.0, worstAt = 0.0;
    for (const PrintedPoint& p : printed.points) {
      const double volts = p.millivolts / 1000.0;
      const double allowed = kRoundingMillivolts * celsiusPerMillivolt(table, volts) + kInterpolationCelsius;
      const double found = thermocoupleLookup(table, volts);
      EXPECT_NEAR(found, p.celsius, allowed) << "type " << printed.type << ": " << p.millivolts << " mV";
      if (std::fabs(found - p.celsius) > worstMiss) {
        worstMiss = std::fabs(found - p.celsius);
        worstAllowed = allowed;
        worstAt = p.celsius;
      }
    }
    std::printf("type %c: %2zu printed points, largest miss %.4f degC at %.0f degC (allowed there %.4f)\n",
                printed.type, printed.points.size(), worstMiss, worstAt, worstAllowed);
  }
}

// The tolerance is tight enough to matter: the same points a tenth of a
// percent off in emf (what a slipped digit in a higher coefficient does at
// the top of a range) miss by more than they are allowed, for every type.
TEST(ThermocouplePublishedValues, AnEmfOffByATenthOfAPercentIsCaught) {
  for (const PrintedTable& printed : kPrinted) {
    const ThermocoupleTable& table = tableOf(printed.type);
    const PrintedPoint& top = printed.points.back();
    const double volts = top.millivolts * 1.001 / 1000.0;
    const double allowed = kRoundingMillivolts * celsiusPerMillivolt(table, volts) + kInterpolationCelsius;
    EXPECT_GT(std::fabs(thermocoupleLookup(table, volts) - top.celsius), allowed) << "type " << printed.type;
  }
}

}  // namespace
