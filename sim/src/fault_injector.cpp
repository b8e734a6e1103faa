/*
 * Turns one computed answer into the datagrams that leave: none if dropped, up to three if a stale
 * copy precedes a doubled fresh one.
 */
#include "fault_injector.h"

namespace q7700sim {

bool FaultInjector::active() const {
  return faults_.dropProbability > 0 || faults_.delay.count() > 0 || faults_.duplicateProbability > 0 ||
         faults_.staleAnswer || faults_.lengthError != 0;
}

void FaultInjector::remember(const Bytes& answer) {
  previous_.assign(answer.begin(), answer.end());
  havePrevious_ = true;
}

bool FaultInjector::chance(double probability) {
  if (probability <= 0) return false;
  if (probability >= 1) return true;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability;
}

std::vector<Outgoing> FaultInjector::apply(const Bytes* answer) {
  std::vector<Outgoing> out;
  if (answer == nullptr) return out;
  Bytes stale;
  const bool haveStale = havePrevious_;
  // Copied before remember overwrites previous_. An answer dropped below is still remembered, so
  // it can be the next stale one.
  if (faults_.staleAnswer && haveStale) stale = previous_;
  remember(*answer);
  if (chance(faults_.dropProbability)) return out;
  if (faults_.staleAnswer && haveStale) out.push_back({std::move(stale), faults_.delay, {}});
  Outgoing fresh{*answer, faults_.delay, {}};
  // Only the fresh answer gets the wrong length, and the sum wraps at a byte: 250 with an error of
  // 10 becomes 4.
  if (faults_.lengthError != 0 && fresh.bytes.size() >= 2)
    fresh.bytes[1] = static_cast<std::uint8_t>(fresh.bytes[1] + faults_.lengthError);
  out.push_back(fresh);
  if (chance(faults_.duplicateProbability)) out.push_back(std::move(fresh));
  return out;
}

}  // namespace q7700sim
