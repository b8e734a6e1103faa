#include "com_far_side.h"

#include "com_pty.h"

namespace q7700sim {

namespace {

// A plug that ties the line's transmit pin to its receive pin.
class LoopbackFarEnd final : public ComFarEnd {
 public:
  ComFarSide kind() const override { return ComFarSide::loopback; }
  std::size_t transmit(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& echoedBack) override {
    echoedBack.insert(echoedBack.end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  bool breakLoopsBack() const override { return true; }
};

// An open line: what goes out is gone.
class UnconnectedFarEnd final : public ComFarEnd {
 public:
  ComFarSide kind() const override { return ComFarSide::none; }
  std::size_t transmit(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>&) override {
    return bytes.size();
  }
};

}  // namespace

std::unique_ptr<ComFarEnd> makeComFarEnd(ComFarSide kind, ComLineListener& listener) {
  switch (kind) {
    case ComFarSide::pty:
      return std::make_unique<PtyFarEnd>(listener);
    case ComFarSide::none:
      return std::make_unique<UnconnectedFarEnd>();
    case ComFarSide::loopback:
      break;
  }
  return std::make_unique<LoopbackFarEnd>();
}

}  // namespace q7700sim
