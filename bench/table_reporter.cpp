#include "table_reporter.h"

#include <cstdio>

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

void TableReporter::PrintTable(const std::string& transactionRun, const std::string& rawRun) const {
  double transaction = 0, raw = 0;
  std::printf("\n%-48s %16s %22s\n", "measurement", "us per iteration", "round trips per second");
  for (const Row& row : rows_) {
    std::printf("%-48s %16.2f %22.0f\n", row.name.c_str(), row.microsPerIteration, row.itemsPerSecond);
    if (row.name.rfind(transactionRun, 0) == 0) transaction = row.microsPerIteration;
    if (row.name.rfind(rawRun, 0) == 0) raw = row.microsPerIteration;
  }
  if (transaction > 0 && raw > 0)
    std::printf("%-48s %16.2f\n", "ratio transaction / raw ping-pong", transaction / raw);
}
