#include "support/wire_capture.h"

namespace q77test {

WireCapture::WireCapture(q7700sim::Simulator& simulator, std::uint16_t localPort) : simulator_(simulator) {
  simulator_.setObserver([this, localPort](const q7700sim::Incoming& incoming) {
    if (incoming.localPort != localPort) return;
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
