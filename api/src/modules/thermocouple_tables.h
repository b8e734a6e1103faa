// The 7741's thermocouple linearisation: one constant table per type, each
// entry the temperature at which the type's reference function gives the
// entry's grid voltage (reference junction at 0 degC). The grids are fixed
// here; the temperatures are generated at build time from the reference
// functions (tools/make_thermocouple_tables.cpp) into constant arrays.
#pragma once

#include <cstdint>

namespace q77::modules {

inline constexpr int kThermocoupleTypeCount = 9;  // B, C, E, J, K, N, R, S, T

// Where a table's entries lie: entry i belongs to firstVolts + i * stepVolts.
struct ThermocoupleGrid {
  char type;
  std::int32_t entryCount;
  double firstVolts;
  double stepVolts;
};

// Type codes 4 to 12 of the 7741 in this order.
inline constexpr ThermocoupleGrid kThermocoupleGrids[kThermocoupleTypeCount] = {
    {'B', 3445, 0.000033, 0.000004},  {'C', 1030, 0.0, 0.000036},      {'E', 818, -0.008824, 0.000105},
    {'J', 559, -0.00789, 0.000092},   {'K', 953, -0.005891, 0.000064}, {'N', 1226, -0.00399, 0.000042},
    {'R', 1006, 0.0, 0.000021},       {'S', 896, -0.000113, 0.000021}, {'T', 416, -0.005603, 0.000065},
};

struct ThermocoupleTable {
  std::int32_t EntryCount;
  double StepVolts;
  double FirstVolts;
  const double* Temps;  // EntryCount temperatures in degC, rising
};

// The generated tables, in the order of kThermocoupleGrids.
extern const ThermocoupleTable kThermocoupleTables[kThermocoupleTypeCount];

// The temperature in degC for V volts: one division, one truncation, one
// interpolation. Beyond the last grid voltage the last entry; more than one
// step below the first the first entry; less than a step below it the first
// interval extended downward.
inline double thermocoupleLookup(const ThermocoupleTable& table, double volts) {
  const double x = (volts - table.FirstVolts) / table.StepVolts;
  const auto i = static_cast<std::int32_t>(x);
  if (i >= table.EntryCount - 1) return table.Temps[table.EntryCount - 1];
  if (i < 0) return table.Temps[0];
  return table.Temps[i] + (table.Temps[i + 1] - table.Temps[i]) * (x - i);
}

}  // namespace q77::modules
