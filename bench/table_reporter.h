// Collects benchmark runs and prints them as one table at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// One line of the closing table: a run against the raw run it is compared with.
struct Comparison {
  enum Kind { Latency, Throughput };
  std::string label;
  std::string run;     // prefix of a run's name
  std::string rawRun;  // empty: no raw counterpart
  Kind kind;
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  TableReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints every collected run, then the comparisons: microseconds for a
  // latency, transactions per second for a throughput, and the ratio of the
  // two (measured / raw), then the instruction counts that the environment
  // variable Q7700_BENCH_INSTRUCTIONS holds as "library raw", when it is set.
  void PrintTable(const std::vector<Comparison>& comparisons) const;

 private:
  struct Row {
    std::string name;
    double microsPerIteration;
    double itemsPerSecond;
  };
  const Row* find(const std::string& prefix) const;
  std::vector<Row> rows_;
};
