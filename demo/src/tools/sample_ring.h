// The samples of one chart series: a ring of bounded size, so that keeping
// the last minutes at the fastest scan never grows memory without bound. A
// gap (an MM's tick skipped, a failed read) is a sample without a value.
#pragma once

#include <QList>
#include <QPointF>

#include <cstddef>
#include <vector>

class SampleRing {
 public:
  struct Sample {
    double t;  // milliseconds since the epoch
    double v;  // NaN: a gap
  };

  explicit SampleRing(std::size_t capacity) : capacity_(capacity) {}

  // Times only grow; once full, the oldest sample goes.
  void push(double t, double v);
  // Marks a gap, once for a run of missing values.
  void pushGap(double t);
  void clear();

  std::size_t size() const { return data_.size(); }
  std::size_t capacity() const { return capacity_; }
  // i = 0 is the oldest.
  const Sample& at(std::size_t i) const { return data_[(head_ + i) % data_.size()]; }
  // The first sample at or after t.
  std::size_t firstAtOrAfter(double t) const;

 private:
  std::size_t capacity_;
  std::vector<Sample> data_;
  std::size_t head_ = 0;  // the oldest once the ring is full
};

// The lines to draw for the samples from t0 to t1: one per run between gaps,
// each with at most the first, smallest, largest and last point of every one
// of `buckets` equal slices of the time span, so that drawing costs the
// same for ten minutes of samples as for ten seconds.
std::vector<QList<QPointF>> chartLines(const SampleRing& ring, double t0, double t1, int buckets);
