// A pcap capture file (nanosecond stamps) of UDP datagrams over IPv4, written as they
// happen: each datagram gets the IPv4 and UDP headers (checksums included)
// it had on the wire, so capture tools read it like one taken from an
// interface, without any capture rights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace q77pcap {

// An IPv4 address in host byte order (127.0.0.1 is 0x7F000001) and a UDP port.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
};

// The file header's magic numbers: nanosecond stamps (what PcapFile writes;
// tshark and Wireshark read them) and the classic microsecond ones.
inline constexpr std::uint32_t kNanosecondMagic = 0xA1B23C4D;
inline constexpr std::uint32_t kMicrosecondMagic = 0xA1B2C3D4;
// Link type of the records: raw IPv4 packets, no link-layer header.
inline constexpr std::uint32_t kLinkTypeRaw = 101;
// UDP payload that still fits one IPv4 packet.
inline constexpr std::size_t kMaxPayload = 65535 - 20 - 8;

// The IPv4 packet of one UDP datagram; identification numbers the packets.
// A payload above kMaxPayload is cut to it.
std::vector<std::uint8_t> udpPacket(Endpoint source, Endpoint destination, const std::uint8_t* data,
                                    std::size_t length, std::uint16_t identification);

class PcapFile {
 public:
  // Creates (or empties) path and writes the file header; throws
  // std::runtime_error naming path when it cannot.
  explicit PcapFile(const std::string& path);
  ~PcapFile();
  PcapFile(const PcapFile&) = delete;
  PcapFile& operator=(const PcapFile&) = delete;

  // Appends one datagram seen at wallClockNs (nanoseconds since 1970 UTC) and
  // flushes it to the file, so a run that is killed leaves every record before
  // it. May be called from several threads. False once a write failed.
  bool write(Endpoint source, Endpoint destination, const std::uint8_t* data, std::size_t length,
             std::int64_t wallClockNs);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uint16_t nextIdentification_ = 1;
  bool failed_ = false;
};

}  // namespace q77pcap
