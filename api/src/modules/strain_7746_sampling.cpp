#include "modules/strain_7746_sampling.h"

#include <algorithm>

#include "core/platform/clock.h"
#include "modules/strain_7746.h"
#include "sched/one_shot.h"

namespace q77::modules::strain7746 {

namespace {

constexpr std::int32_t kPollRetries = 10;

struct Poll {
  std::int32_t samples[k7746Channels];
  std::uint8_t counters[k7746Channels];
};

std::uint32_t poll(MmSession& session, std::uint8_t port, std::int32_t timeoutMs, Poll& out) {
  return runOneShot(session, kPollRetries, timeoutMs,
                    [&](Transaction& t) { scheduleGetValues(t, port, out.samples, out.counters); });
}

}  // namespace

std::int64_t stallBoundMs(std::int32_t timeoutMs) {
  return std::max<std::int64_t>(Q77_7746_STALL_MIN_MS, std::int64_t{Q77_7746_STALL_TIMEOUTS} * timeoutMs);
}

SampleMean sampleMean(std::uint32_t hbd, std::uint8_t port, std::int32_t timeoutMs, std::uint8_t channel,
                      std::uint32_t sampleCount) {
  SampleMean result;
  const Target target = findTarget(hbd, port, channel);
  result.status = target.status;
  if (result.status == 0 && sampleCount == 0) result.status = Q77_ERR_BAD_COUNT;
  if (result.status != 0) return result;
  result.state = target.state;

  const std::int64_t bound = stallBoundMs(timeoutMs);
  std::int64_t lastNewMs = platform::monotonicMs();
  std::uint8_t last = 0;  // a counter of 0 at the first poll is no new conversion
  double sum = 0.0;
  std::uint32_t n = 0;
  while (n < sampleCount) {
    Poll p{};
    result.status = poll(*target.session, port, timeoutMs, p);
    if (result.status != 0) return result;
    if (p.counters[channel] == last) {
      // Strictly beyond: whole milliseconds, so that a full bound has passed.
      if (platform::monotonicMs() - lastNewMs > bound) {
        result.status = Q77_ERR_TIMEOUT;
        return result;
      }
      continue;
    }
    const std::int32_t word = p.samples[channel];
    switch (rangeOf(word)) {
      case Range::Below: result.status = Q77_ERR_SAMPLE_NO_FLAGS; return result;
      case Range::Above: result.status = Q77_ERR_SAMPLE_BOTH_FLAGS; return result;
      case Range::Inside: break;
    }
    ++n;
    sum += fraction(word);
    last = p.counters[channel];
    lastNewMs = platform::monotonicMs();
  }
  result.mean = sum / n;
  return result;
}

}  // namespace q77::modules::strain7746
