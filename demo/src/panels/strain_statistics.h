// What the strain-gauge panel makes of one channel's readings, scan by scan:
// samples lost between scans, the mean of each pair of samples, an average
// that follows large steps at once and smooths small ones over about 100
// pairs, and the noise of the pairs in ppm of the channel's scale.
#pragma once

#include <cstdint>

namespace strain_statistics {

// Beyond this a reading is above (below) the measuring range.
constexpr double kRangeLimit = 1e99;
// The lost-sample count grows only while it is below this.
constexpr std::int16_t kLostLimit = 16000;

// Samples lost when the conversion count moves from last to sample: the
// count lost so far plus the samples between the two, never below 0 (a new
// mode restarts the conversion count) and never beyond the 16-bit count.
std::int16_t addLost(std::int16_t lost, std::int32_t last, std::int32_t sample);

// The smoothed figures of one channel.
class Channel {
 public:
  // One pair ended with the pair mean m; scale is the channel's calibration
  // scale, to which the deviation is taken in ppm.
  void addPair(double m, double scale);

  double average() const { return average_; }
  // The noise of the pairs in ppm: the root of the smoothed square deviation.
  double variation() const;

  // Pairs: the value of the even-numbered sample, then the pair's mean.
  double firstOfPair = 0.0;
  std::int32_t lastSample = 0;

 private:
  double average_ = 0.0;
  double variance_ = 0.0;
};

}  // namespace strain_statistics
