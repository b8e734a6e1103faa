// --pcap FILE: every datagram the library sends or receives during the run,
// taken from its trace hook and written to a capture file.
#pragma once

#include <string>

#include "pcap_file.h"

namespace q77cli {

class PcapCapture {
 public:
  // Creates the file and sets the library's trace callback; throws RunFailed.
  explicit PcapCapture(const std::string& path);
  // Turns the trace off (waiting for a callback under way), then closes the file.
  ~PcapCapture();
  PcapCapture(const PcapCapture&) = delete;
  PcapCapture& operator=(const PcapCapture&) = delete;

 private:
  q77pcap::PcapFile file_;
};

}  // namespace q77cli
