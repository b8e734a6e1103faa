#include "support/held_answers.h"

#include <chrono>
#include <utility>
#include <vector>

namespace q77test {

namespace {
constexpr auto kLongestHold = std::chrono::seconds(10);
constexpr std::uint16_t kFramePort = 10000;
}  // namespace

HeldAnswers::HeldAnswers(q7700sim::Simulator& simulator) : simulator_(simulator) {
  simulator_.setAnswerHook([this](const q7700sim::Incoming& in, std::vector<q7700sim::Outgoing> normal) {
    if (in.localPort != kFramePort) return normal;
    std::unique_lock<std::mutex> guard(lock_);
    ++arrivals_;
    changed_.notify_all();
    changed_.wait_for(guard, kLongestHold, [this] { return released_; });
    return normal;
  });
}

HeldAnswers::~HeldAnswers() {
  release();
  // Waits for a hook call under way to return.
  simulator_.setAnswerHook({});
}

bool HeldAnswers::awaitArrivals(std::size_t count) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, kLongestHold, [this, count] { return arrivals_ >= count; });
}

void HeldAnswers::release() {
  std::lock_guard<std::mutex> guard(lock_);
  released_ = true;
  changed_.notify_all();
}

}  // namespace q77test
