// Cost of one thermocouple lookup (one input channel's linearisation), over
// voltages spread across each table's grid.
#include <benchmark/benchmark.h>

#include <array>

#include "modules/thermocouple_tables.h"

namespace {

using q77::modules::kThermocoupleTables;

void thermocoupleLookup(benchmark::State& state) {
  const auto& table = kThermocoupleTables[static_cast<std::size_t>(state.range(0))];
  constexpr std::size_t kVoltages = 256;
  std::array<double, kVoltages> volts{};
  const double span = table.StepVolts * (table.EntryCount - 1);
  for (std::size_t i = 0; i < kVoltages; ++i) volts[i] = table.FirstVolts + span * (static_cast<double>(i) + 0.37) / kVoltages;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(q77::modules::thermocoupleLookup(table, volts[i]));
    i = (i + 1) % kVoltages;
  }
  state.SetLabel(std::string(1, q77::modules::kThermocoupleGrids[state.range(0)].type));
}
BENCHMARK(thermocoupleLookup)->DenseRange(0, q77::modules::kThermocoupleTypeCount - 1);

}  // namespace

BENCHMARK_MAIN();
