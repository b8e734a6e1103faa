#include "trace_tap.h"

#include <stdexcept>

#include "failure.h"
#include "pcap_trace.h"
#include "q7700.h"

namespace q77cli {
namespace {

constexpr std::uint16_t kCommandPort = 10000;

}  // namespace

TraceTap::TraceTap(const std::string& pcapPath) {
  if (!pcapPath.empty()) {
    try {
      file_ = std::make_unique<q77pcap::PcapFile>(pcapPath);
    } catch (const std::runtime_error& e) {
      throw RunFailed(std::string("--pcap: ") + e.what());
    }
  }
  Q77_SetTraceCallback(&TraceTap::traced, this);
}

TraceTap::~TraceTap() { Q77_SetTraceCallback(nullptr, nullptr); }

void TraceTap::traced(const Q77_TraceDatagram* d, void* self) {
  auto* tap = static_cast<TraceTap*>(self);
  if (tap->file_) q77pcap::writeTracedDatagram(d, tap->file_.get());
  if (d->direction != Q77_TRACE_RECEIVED || d->remotePort != kCommandPort) return;
  std::lock_guard<std::mutex> guard(tap->mutex_);
  if (tap->armed_) tap->kept_.emplace_back(d->data, d->data + d->length);
}

void TraceTap::arm() {
  std::lock_guard<std::mutex> guard(mutex_);
  kept_.clear();
  armed_ = true;
}

std::vector<std::vector<std::uint8_t>> TraceTap::disarm() {
  std::lock_guard<std::mutex> guard(mutex_);
  armed_ = false;
  return std::move(kept_);
}

}  // namespace q77cli
