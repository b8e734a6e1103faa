#include "support/read_values_forger.h"

namespace q77test {

namespace {

constexpr std::size_t kHeader = 3;         // port, length, status
constexpr std::size_t kReadValuesData = 20;  // 4 words, 4 counters

}  // namespace

ReadValuesForger::ReadValuesForger(q7700sim::Simulator& simulator, std::uint8_t port)
    : simulator_(simulator), port_(port) {
  simulator_.setAnswerHook([this](const q7700sim::Incoming&, std::vector<q7700sim::Outgoing> normal) {
    for (q7700sim::Outgoing& out : normal) forge(out.bytes);
    return normal;
  });
}

ReadValuesForger::~ReadValuesForger() { simulator_.setAnswerHook({}); }

void ReadValuesForger::script(std::vector<ReadValues> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(answers);
  next_ = 0;
  steady_ = false;
}

void ReadValuesForger::steady(const std::array<std::int32_t, 4>& words) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = {ReadValues{words, {}}};
  next_ = 0;
  steady_ = true;
}

std::size_t ReadValuesForger::reads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reads_;
}

void ReadValuesForger::forge(q7700sim::Bytes& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (script_.empty()) return;
  // A 7746 frame answers at most one read-values command, and only that one
  // brings 20 bytes; the first frame's port byte carries sequence bits.
  for (std::size_t at = 0; at + kHeader <= answer.size() && answer[at + 1] >= kHeader; at += answer[at + 1]) {
    const std::uint8_t port = at == 0 ? static_cast<std::uint8_t>(answer[0] & 0x8F) : answer[at];
    if (port != port_ || answer[at + 1] != kHeader + kReadValuesData || at + kHeader + kReadValuesData > answer.size())
      continue;
    ReadValues v = script_[std::min(next_, script_.size() - 1)];
    if (next_ < script_.size()) ++next_;
    ++reads_;
    if (steady_) v.counters.fill(static_cast<std::uint8_t>(reads_));
    std::uint8_t* data = &answer[at + kHeader];
    for (int c = 0; c < 4; ++c) {
      for (int i = 0; i < 4; ++i) data[4 * c + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v.words[c]) >> (8 * i));
      data[16 + c] = v.counters[c];
    }
  }
}

}  // namespace q77test
