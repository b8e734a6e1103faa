#include "table_reporter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace {

constexpr const char* kComparisonLine = "%-52s %12.2f %12.2f %8.2f\n";

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type != Run::RT_Iteration && !median) continue;
    // Times come in the run's unit; the multiplier converts seconds into that unit.
    const double toMicros = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const auto counter = [&run](const char* name, double fallback) {
      auto it = run.counters.find(name);
      return it == run.counters.end() ? fallback : it->second.value;
    };
    Row& row = rowNamed(run.run_name.str());
    if (median || !row.median) {
      row.median = median;
      row.microsPerIteration = run.GetAdjustedRealTime() * toMicros;
      row.itemsPerSecond = counter("items_per_second", 0);
      row.cpuMicrosPerIteration = run.GetAdjustedCPUTime() * toMicros;
    }
    if (median) continue;
    rounds_ = std::max<long>(rounds_, run.repetitions);
    if (const double counted = counter("allocations", -1); counted > row.allocations) {
      row.allocations = counted;
      row.allocationsPerTransaction = counter("allocations_per_transaction", 0);
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

TableReporter::Row& TableReporter::rowNamed(const std::string& name) {
  for (Row& row : rows_)
    if (row.name == name) return row;
  rows_.push_back({name, false, 0, 0, 0, -1, 0});
  return rows_.back();
}

const TableReporter::Row* TableReporter::find(const std::string& prefix) const {
  if (prefix.empty()) return nullptr;
  for (const Row& row : rows_) {
    // "BM_Name/..." or exactly "BM_Name": not a longer name that starts alike.
    if (row.name.rfind(prefix, 0) == 0 && (row.name.size() == prefix.size() || row.name[prefix.size()] == '/'))
      return &row;
  }
  return nullptr;
}

void TableReporter::PrintTable(const std::vector<Comparison>& comparisons, const std::string& rawCpuRun) const {
  if (rounds_ > 1) std::printf("\nmedians of %ld rounds\n", rounds_);
  std::printf("\n%-52s %16s %22s\n", "run", "us per iteration", "round trips per second");
  for (const Row& row : rows_)
    std::printf("%-52s %16.2f %22.0f\n", row.name.c_str(), row.microsPerIteration, row.itemsPerSecond);

  std::printf("\n%-52s %12s %12s %8s\n", "comparison", "measured", "raw UDP", "ratio");
  for (const Comparison& c : comparisons) {
    const Row* measured = find(c.run);
    const Row* raw = find(c.rawRun);
    if (measured == nullptr) {
      std::printf("%-52s %12s\n", c.label.c_str(), "(not run)");
      continue;
    }
    const auto value = [&c](const Row& row) {
      return c.kind == Comparison::Latency ? row.microsPerIteration : row.itemsPerSecond;
    };
    if (raw == nullptr || value(*raw) <= 0) {
      std::printf("%-52s %12.2f\n", c.label.c_str(), value(*measured));
    } else {
      std::printf(kComparisonLine, c.label.c_str(), value(*measured), value(*raw), value(*measured) / value(*raw));
    }
  }
  printScanTicks();
  printBridgeCpu(rawCpuRun);
  double library = 0, raw = 0;
  if (const char* counted = std::getenv("Q7700_BENCH_INSTRUCTIONS");
      counted != nullptr && std::sscanf(counted, "%lf %lf", &library, &raw) == 2 && raw > 0) {
    std::printf("%-52s %12.0f %12.0f %8.2f\n", "user-space instructions per no-op (callgrind)", library, raw,
                library / raw);
  }
  printAllocations();
}

void TableReporter::printScanTicks() const {
  const char* text = std::getenv("Q7700_BENCH_SCAN_TICKS");
  if (text == nullptr) return;
  std::istringstream in(text);
  std::vector<std::pair<int, double>> ticks;
  int mms = 0;
  double ms = 0;
  while (in >> mms >> ms) ticks.emplace_back(mms, ms);
  double oneMm = 0;
  for (const auto& [count, tick] : ticks)
    if (count == 1) oneMm = tick;
  for (const auto& [count, tick] : ticks) {
    const std::string label = "scan tick of Test 7700, " + std::to_string(count) + " MM x 16 modules (ms; vs 1 MM)";
    if (tick < 0) {
      std::printf("%-52s %12s\n", label.c_str(), "(not run)");
    } else if (oneMm > 0) {
      std::printf(kComparisonLine, label.c_str(), tick, oneMm, tick / oneMm);
    } else {
      std::printf("%-52s %12.2f\n", label.c_str(), tick);
    }
  }
}

void TableReporter::printBridgeCpu(const std::string& rawCpuRun) const {
  const char* text = std::getenv("Q7700_BENCH_BRIDGE_CPU");
  double micros = 0;
  if (text == nullptr || std::sscanf(text, "%lf", &micros) != 1) return;
  const char* label = "bridge CPU per module read (us; vs raw exchange CPU)";
  const Row* raw = find(rawCpuRun);
  if (raw != nullptr && raw->cpuMicrosPerIteration > 0) {
    std::printf(kComparisonLine, label, micros, raw->cpuMicrosPerIteration, micros / raw->cpuMicrosPerIteration);
  } else {
    std::printf("%-52s %12.2f\n", label, micros);
  }
}

void TableReporter::printAllocations() const {
  bool header = false;
  for (const Row& row : rows_) {
    if (row.allocations < 0) continue;
    if (!header)
      std::printf("\n%-52s %12s %12s\n", "heap allocations, whole process", "per transact", "in a round");
    header = true;
    std::printf("%-52s %12.6f %12.0f%s\n", row.name.c_str(), row.allocationsPerTransaction, row.allocations,
                row.allocations == 0 ? "  none" : "");
  }
}
