#include "pcap_capture.h"

#include <stdexcept>

#include "failure.h"
#include "q7700.h"

namespace q77cli {
namespace {

void writeDatagram(const Q77_TraceDatagram* d, void* user) {
  const q77pcap::Endpoint library{d->localAddress, d->localPort};
  const q77pcap::Endpoint mm{d->remoteAddress, d->remotePort};
  const bool sent = d->direction == Q77_TRACE_SENT;
  static_cast<q77pcap::PcapFile*>(user)->write(sent ? library : mm, sent ? mm : library, d->data, d->length,
                                               d->wallClockNs);
}

q77pcap::PcapFile created(const std::string& path) {
  try {
    return q77pcap::PcapFile(path);
  } catch (const std::runtime_error& e) {
    throw RunFailed(std::string("--pcap: ") + e.what());
  }
}

}  // namespace

PcapCapture::PcapCapture(const std::string& path) : file_(created(path)) {
  Q77_SetTraceCallback(&writeDatagram, &file_);
}

PcapCapture::~PcapCapture() { Q77_SetTraceCallback(nullptr, nullptr); }

}  // namespace q77cli
