/*
 * Counts lost samples and smooths pair means with a weight that depends on the size of the step.
 */
#include "panels/strain_statistics.h"

#include <cmath>
#include <limits>

namespace strain_statistics {

std::int16_t addLost(std::int16_t lost, std::int32_t last, std::int32_t sample) {
  if (lost >= kLostLimit) return lost;
  // Computed in 64 bits so that it cannot overflow. With lost 0, last 100 and sample 103 it gives
  // 2, for samples 101 and 102.
  const std::int64_t grown = std::int64_t{lost} + sample - last - 1;
  if (grown < 0) return 0;
  // The driver moves the count by at most 255 a read; a larger jump still fits.
  constexpr std::int64_t kMost = std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(grown < kMost ? grown : kMost);
}

void Channel::addPair(double m, double scale) {
  const double d = average_ - m;
  const double p = 1000000.0 * d / scale;
  // The divisor runs from 101 at no deviation down towards 1: at 99 ppm it is 2, so the average
  // moves half way. scale must not be zero.
  const double w = 100.0 / (std::fabs(p) + 1.0) + 1.0;
  average_ -= d / w;

  const double e = p / 2.0;
  const double t = variance_ - e * e;
  // A drop of more than 100 is taken over at once, anything else by a tenth: from 400 with e = 10
  // the result is 100, from 100 with e = 20 it is 130. The result stays between the old value and
  // e * e, so the root in variation() never sees a negative number.
  const double k = t > 100.0 ? 1.0 : 10.0;
  variance_ -= t / k;
}

double Channel::variation() const { return std::sqrt(variance_); }

}  // namespace strain_statistics
