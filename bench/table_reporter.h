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
  // two (measured / raw). Then what other programs measured in the same run,
  // from the environment when set:
  //   Q7700_BENCH_SCAN_TICKS "MMS MS ..."  the application's scan tick in ms
  //       for a number of MMs, each against the tick of 1 MM (MS negative:
  //       the scan benchmark did not run that row);
  //   Q7700_BENCH_BRIDGE_CPU "US"  the bridge's CPU microseconds per module
  //       read, against the CPU of one exchange of the row `rawCpuRun`;
  //   Q7700_BENCH_INSTRUCTIONS "library raw"  instructions per no-op.
  // Last, the allocations per transaction of every row that counted them.
  void PrintTable(const std::vector<Comparison>& comparisons, const std::string& rawCpuRun) const;

 private:
  // One row per run name. With repetitions, the times and rates are the
  // median of the rounds, the allocations the most of any round.
  struct Row {
    std::string name;
    bool median;
    double microsPerIteration;
    double itemsPerSecond;
    double cpuMicrosPerIteration;
    double allocations;  // negative: not counted
    double allocationsPerTransaction;
  };
  void printScanTicks() const;
  void printBridgeCpu(const std::string& rawCpuRun) const;
  void printAllocations() const;
  const Row* find(const std::string& prefix) const;
  Row& rowNamed(const std::string& name);
  std::vector<Row> rows_;
  long rounds_ = 1;
};
