// Sample statistics in batches: samples are collected in batches of
// SampleSize; each full batch reports its minimum, maximum, mean and the
// probable error of one sample (0.6745 times the sample standard deviation)
// through the NewResult callback and starts the next batch empty. The overall
// extremes accumulate across batches until Restart. No widgets: a panel feeds
// it one reading per scan and shows what it reports.
#pragma once

#include <cstdint>
#include <functional>

class ClsStdDev {
 public:
  // NewResult(MinVal, MaxVal, Mean, StdDev).
  using NewResultHandler = std::function<void(double, double, double, double)>;

  static constexpr double kNoMinimum = 1e24;   // the minimum of no samples
  static constexpr double kNoMaximum = -1e24;  // the maximum of no samples
  static constexpr std::int32_t kInitialSampleSize = 100;
  static constexpr std::int32_t kSmallestSampleSize = 2;
  // The probable error of a normally distributed sample, in standard deviations.
  static constexpr double kProbableError = 0.6745;

  // Starts with SampleSize 100; its restart reports zeros before a handler can see them.
  ClsStdDev();

  // Raised when a batch is complete, and with zeros by Restart().
  void setNewResult(NewResultHandler handler) { newResult_ = std::move(handler); }

  std::int32_t SampleSize() const { return sampleSize_; }
  // Values below 2 become 2. Drops the current batch and restarts.
  void setSampleSize(std::int32_t size);

  // Samples in the current batch: 0 .. SampleSize - 1 between calls.
  std::int32_t SampleCount() const { return nextPosition_ - 1; }
  // Overall extremes since Restart (kNoMinimum / kNoMaximum before a sample).
  double MinValue() const { return overallMin_; }
  double MaxValue() const { return overallMax_; }

  // Clears the overall extremes, empties the batch and reports zeros.
  void Restart();
  // Empties the batch; the overall extremes stay.
  void BeginNextStdDev();
  void AddSample(double value);

 private:
  std::int32_t sampleSize_ = kInitialSampleSize;
  // Position of the next sample in the batch, 1..SampleSize.
  std::int32_t nextPosition_ = 1;
  double sum_ = 0;
  // The batch's squared deviations from its mean, kept as a running sum
  // (Welford's update) so that a batch of any size needs no sample array.
  double runningMean_ = 0;
  double squares_ = 0;
  double batchMin_ = kNoMinimum;
  double batchMax_ = kNoMaximum;
  double overallMin_ = kNoMinimum;
  double overallMax_ = kNoMaximum;
  NewResultHandler newResult_;
};
