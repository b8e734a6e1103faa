#include "table_reporter.h"

#include <cstdio>
#include <cstdlib>

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    // Times come in the run's unit; the multiplier converts seconds into that unit.
    const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    double items = 0;
    if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) items = it->second.value;
    rows_.push_back({run.benchmark_name(), seconds * 1e6, items});
  }
  ConsoleReporter::ReportRuns(runs);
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

void TableReporter::PrintTable(const std::vector<Comparison>& comparisons) const {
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
      std::printf("%-52s %12.2f %12.2f %8.2f\n", c.label.c_str(), value(*measured), value(*raw),
                  value(*measured) / value(*raw));
    }
  }
  double library = 0, raw = 0;
  if (const char* counted = std::getenv("Q7700_BENCH_INSTRUCTIONS");
      counted != nullptr && std::sscanf(counted, "%lf %lf", &library, &raw) == 2 && raw > 0) {
    std::printf("%-52s %12.0f %12.0f %8.2f\n", "user-space instructions per no-op (callgrind)", library, raw,
                library / raw);
  }
}
