// The library's trace of the run's datagrams: written to the --pcap file when
// one was given, and looked at by a probe while one is armed (the one way a
// host sees the raw bytes of an answer, such as a 7741's gain mask).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pcap_file.h"
#include "q7700.h"

namespace q77cli {

class TraceTap {
 public:
  // pcapPath empty: no capture file. Throws RunFailed when the file cannot be created.
  explicit TraceTap(const std::string& pcapPath);
  // Turns the trace off (waiting for a callback under way), then closes the file.
  ~TraceTap();
  TraceTap(const TraceTap&) = delete;
  TraceTap& operator=(const TraceTap&) = delete;

  // Starts keeping the datagrams received from the MM's command port.
  void arm();
  // Stops keeping them and hands over what was kept, oldest first.
  std::vector<std::vector<std::uint8_t>> disarm();

 private:
  static void traced(const Q77_TraceDatagram* datagram, void* self);

  std::unique_ptr<q77pcap::PcapFile> file_;
  std::mutex mutex_;
  bool armed_ = false;
  std::vector<std::vector<std::uint8_t>> kept_;
};

}  // namespace q77cli
