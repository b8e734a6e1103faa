#include "stats/cls_std_dev.h"

#include <algorithm>
#include <cmath>

ClsStdDev::ClsStdDev() { setSampleSize(kInitialSampleSize); }

void ClsStdDev::setSampleSize(std::int32_t size) {
  sampleSize_ = std::max(size, kSmallestSampleSize);
  Restart();
}

void ClsStdDev::Restart() {
  overallMin_ = kNoMinimum;
  overallMax_ = kNoMaximum;
  BeginNextStdDev();
  if (newResult_) newResult_(0, 0, 0, 0);
}

void ClsStdDev::BeginNextStdDev() {
  batchMax_ = kNoMaximum;
  batchMin_ = kNoMinimum;
  sum_ = 0;
  runningMean_ = 0;
  squares_ = 0;
  nextPosition_ = 1;
}

void ClsStdDev::AddSample(double value) {
  batchMax_ = std::max(batchMax_, value);
  batchMin_ = std::min(batchMin_, value);
  overallMax_ = std::max(overallMax_, value);
  overallMin_ = std::min(overallMin_, value);

  sum_ += value;
  const double delta = value - runningMean_;
  runningMean_ += delta / nextPosition_;
  squares_ += delta * (value - runningMean_);
  ++nextPosition_;
  if (nextPosition_ <= sampleSize_) return;

  const double n = sampleSize_;
  const double mean = sum_ / n;
  const double stdDev = std::sqrt(squares_) * kProbableError / std::sqrt(n - 1);
  if (newResult_) newResult_(batchMin_, batchMax_, mean, stdDev);
  BeginNextStdDev();
}
