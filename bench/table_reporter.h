// Collects benchmark runs and prints them as one table at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints every collected run, then the ratio of the two named latencies.
  void PrintTable(const std::string& transactionRun, const std::string& rawRun) const;

 private:
  struct Row {
    std::string name;
    double microsPerIteration;
    double itemsPerSecond;
  };
  std::vector<Row> rows_;
};
