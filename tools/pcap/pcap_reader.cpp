#include "pcap_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace q77pcap {

namespace {

std::uint32_t native32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

std::uint32_t big(const std::uint8_t* at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | at[i];
  return v;
}

}  // namespace

std::vector<CapturedDatagram> readUdpCapture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 24 || (native32(file, 0) != kNanosecondMagic && native32(file, 0) != kMicrosecondMagic) || native32(file, 20) != kLinkTypeRaw)
    throw std::runtime_error(path + ": not a classic pcap file of raw IPv4");
  std::vector<CapturedDatagram> out;
  for (std::size_t at = 24; at < file.size();) {
    if (at + 16 > file.size()) throw std::runtime_error(path + ": a record header is cut short");
    const std::uint32_t length = native32(file, at + 8);
    if (at + 16 + length > file.size() || length < 28) throw std::runtime_error(path + ": a record is cut short");
    const std::uint8_t* ip = file.data() + at + 16;
    if (ip[0] != 0x45 || ip[9] != 17) throw std::runtime_error(path + ": a record is no IPv4 UDP packet");
    const std::uint8_t* udp = ip + 20;
    CapturedDatagram d;
    d.source = {big(ip + 12, 4), static_cast<std::uint16_t>(big(udp, 2))};
    d.destination = {big(ip + 16, 4), static_cast<std::uint16_t>(big(udp + 2, 2))};
    d.payload.assign(udp + 8, ip + length);
    d.wallClockUs = std::int64_t{native32(file, at)} * 1'000'000 + native32(file, at + 4);
    out.push_back(std::move(d));
    at += 16 + length;
  }
  return out;
}

}  // namespace q77pcap
