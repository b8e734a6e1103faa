// Reads back what PcapFile wrote, for tests: the UDP datagrams of a classic
// pcap file of raw IPv4 records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcap_file.h"

namespace q77pcap {

struct CapturedDatagram {
  Endpoint source;
  Endpoint destination;
  std::vector<std::uint8_t> payload;
  std::int64_t wallClockUs = 0;  // microseconds since 1970 UTC
};

// Every record, in file order; throws std::runtime_error for a file that is
// not such a capture, or a record that is no IPv4 UDP packet.
std::vector<CapturedDatagram> readUdpCapture(const std::string& path);

}  // namespace q77pcap
