/*
 * Opens the capture file and gives the library a pointer to it for its trace callback; the
 * destructor takes the callback away while file_ still exists.
 */
#include "pcap_capture.h"

#include <stdexcept>

#include "failure.h"
#include "pcap_trace.h"

namespace q77cli {
namespace {

q77pcap::PcapFile created(const std::string& path) {
  try {
    return q77pcap::PcapFile(path);
  } catch (const std::runtime_error& e) {
    throw RunFailed(std::string("--pcap: ") + e.what());
  }
}

}  // namespace

PcapCapture::PcapCapture(const std::string& path) : file_(created(path)) {
  Q77_SetTraceCallback(&q77pcap::writeTracedDatagram, &file_);
}

PcapCapture::~PcapCapture() { Q77_SetTraceCallback(nullptr, nullptr); }

}  // namespace q77cli
