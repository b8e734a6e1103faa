#include "support/wire_capture.h"

namespace q77test {

namespace {
constexpr std::uint16_t kFramePort = 10000;
}

WireCapture::WireCapture(q7700sim::Simulator& simulator) : simulator_(simulator) {
  simulator_.setObserver([this](const q7700sim::Incoming& incoming) {
    if (incoming.localPort != kFramePort) return;
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.push_back(incoming.bytes);
  });
}

WireCapture::~WireCapture() { simulator_.setObserver({}); }

std::vector<q7700sim::Bytes> WireCapture::datagrams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return datagrams_;
}

std::size_t WireCapture::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return datagrams_.size();
}

void WireCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  datagrams_.clear();
}

}  // namespace q77test
