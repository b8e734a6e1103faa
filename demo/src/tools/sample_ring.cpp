#include "tools/sample_ring.h"

#include <algorithm>
#include <cmath>
#include <limits>

void SampleRing::push(double t, double v) {
  if (capacity_ == 0) return;
  if (data_.size() < capacity_) {
    data_.push_back({t, v});
    return;
  }
  data_[head_] = {t, v};
  head_ = (head_ + 1) % capacity_;
}

void SampleRing::pushGap(double t) {
  if (size() > 0 && std::isnan(at(size() - 1).v)) return;
  push(t, std::numeric_limits<double>::quiet_NaN());
}

void SampleRing::clear() {
  data_.clear();
  head_ = 0;
}

std::size_t SampleRing::firstAtOrAfter(double t) const {
  std::size_t lo = 0;
  std::size_t hi = size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (at(mid).t < t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

namespace {
// Collects one bucket's points of one line and emits them in time order.
struct Bucket {
  int index = -1;
  int count = 0;
  QPointF first, low, high, last;

  void add(const QPointF& p) {
    if (count++ == 0) {
      first = low = high = last = p;
      return;
    }
    if (p.y() < low.y()) low = p;
    if (p.y() > high.y()) high = p;
    last = p;
  }
  void flush(QList<QPointF>& line) {
    if (count == 0) return;
    QList<QPointF> points{first, low, high, last};
    std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    for (const QPointF& p : points)
      if (line.isEmpty() || line.back() != p) line.append(p);
    count = 0;
  }
};
}  // namespace

std::vector<QList<QPointF>> chartLines(const SampleRing& ring, double t0, double t1, int buckets) {
  std::vector<QList<QPointF>> lines;
  if (t1 <= t0 || buckets <= 0) return lines;
  const double width = (t1 - t0) / buckets;
  QList<QPointF> line;
  Bucket bucket;
  for (std::size_t i = ring.firstAtOrAfter(t0); i < ring.size(); ++i) {
    const SampleRing::Sample& s = ring.at(i);
    if (s.t > t1) break;
    if (std::isnan(s.v)) {
      bucket.flush(line);
      if (!line.isEmpty()) lines.push_back(std::move(line));
      line = {};
      continue;
    }
    const int index = std::min(buckets - 1, static_cast<int>((s.t - t0) / width));
    if (index != bucket.index) {
      bucket.flush(line);
      bucket.index = index;
    }
    bucket.add({s.t, s.v});
  }
  bucket.flush(line);
  if (!line.isEmpty()) lines.push_back(std::move(line));
  return lines;
}
