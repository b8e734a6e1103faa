// Build-time generator of the 7741's thermocouple tables. For every grid
// voltage of every type it finds the temperature at which the type's
// reference function gives that voltage, by bisection on a bracket where the
// function rises, and writes the nine tables as constant C++ arrays.
//   make_thermocouple_tables OUTPUT.cpp
#include <cstdio>
#include <cstdlib>

#include "modules/thermocouple_tables.h"
#include "thermocouple_reference.h"

namespace {

using q77::modules::kThermocoupleGrids;
using q77::modules::ThermocoupleGrid;

// Where each function rises over the whole grid (B dips below zero under
// about 21 degC; the others are searched a little past their grid's end so
// the continued last segment is found).
struct Bracket {
  double low, high;
};
constexpr Bracket kBrackets[] = {
    {21.0, 1830.0}, {-10.0, 2400.0}, {-270.0, 1100.0}, {-210.0, 900.0}, {-270.0, 1450.0},
    {-270.0, 1350.0}, {-50.0, 1850.0}, {-50.0, 1850.0}, {-270.0, 450.0},
};

double invert(const thermocouple::ReferenceFunction& f, double millivolts, Bracket b) {
  double low = b.low;
  double high = b.high;
  if (!(thermocouple::emfMillivolts(f, low) <= millivolts && millivolts <= thermocouple::emfMillivolts(f, high))) {
    std::fprintf(stderr, "type %c: %.6f mV lies outside the bracket\n", f.type, millivolts);
    std::exit(1);
  }
  // Halving a 2400 degC bracket 80 times reaches the spacing of doubles.
  for (int step = 0; step < 80 && high - low > 0.0; ++step) {
    const double mid = 0.5 * (low + high);
    if (mid == low || mid == high) break;
    (thermocouple::emfMillivolts(f, mid) < millivolts ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Generated at build time by make_thermocouple_tables from the thermocouple\n"
               "// reference functions; do not edit.\n"
               "#include \"modules/thermocouple_tables.h\"\n\nnamespace q77::modules {\n\nnamespace {\n\n");
  for (int k = 0; k < q77::modules::kThermocoupleTypeCount; ++k) {
    const ThermocoupleGrid& grid = kThermocoupleGrids[k];
    const thermocouple::ReferenceFunction& f = thermocouple::kFunctions[k];
    std::fprintf(out, "constexpr double kTemps%c[%d] = {\n", grid.type, grid.entryCount);
    for (int i = 0; i < grid.entryCount; ++i) {
      const double volts = grid.firstVolts + i * grid.stepVolts;
      std::fprintf(out, "    %.17g,\n", invert(f, volts * 1000.0, kBrackets[k]));
    }
    std::fprintf(out, "};\n\n");
  }
  std::fprintf(out, "}  // namespace\n\nconst ThermocoupleTable kThermocoupleTables[kThermocoupleTypeCount] = {\n");
  for (const ThermocoupleGrid& grid : kThermocoupleGrids) {
    std::fprintf(out, "    {%d, %.17g, %.17g, kTemps%c},\n", grid.entryCount, grid.stepVolts, grid.firstVolts,
                 grid.type);
  }
  std::fprintf(out, "};\n\n}  // namespace q77::modules\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
