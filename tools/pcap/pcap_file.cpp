#include "pcap_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace q77pcap {

namespace {

constexpr std::size_t kIpHeaderBytes = 20;
constexpr std::size_t kUdpHeaderBytes = 8;
constexpr std::uint8_t kProtocolUdp = 17;
constexpr std::uint32_t kSnapLength = 65535;

void putBig16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 8);
  at[1] = static_cast<std::uint8_t>(value);
}

void putBig32(std::uint8_t* at, std::uint32_t value) {
  putBig16(at, value >> 16);
  putBig16(at + 2, value);
}

// The file's own fields are in the writer's byte order; readers tell it by the magic number.
template <typename T>
void putNative(std::vector<std::uint8_t>& out, T value) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// One's-complement sum of 16-bit big-endian words, folded, not yet inverted.
std::uint32_t onesSum(const std::uint8_t* data, std::size_t length, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += std::uint32_t{data[i]} << 8 | data[i + 1];
  if (length % 2 != 0) sum += std::uint32_t{data[length - 1]} << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

}  // namespace

std::vector<std::uint8_t> udpPacket(Endpoint source, Endpoint destination, const std::uint8_t* data,
                                    std::size_t length, std::uint16_t identification) {
  if (length > kMaxPayload) length = kMaxPayload;
  const std::size_t udpLength = kUdpHeaderBytes + length;
  std::vector<std::uint8_t> packet(kIpHeaderBytes + udpLength);
  std::uint8_t* ip = packet.data();
  ip[0] = 0x45;  // version 4, five words of header
  putBig16(ip + 2, static_cast<std::uint32_t>(packet.size()));
  putBig16(ip + 4, identification);
  putBig16(ip + 6, 0x4000);  // don't fragment
  ip[8] = 64;                // time to live
  ip[9] = kProtocolUdp;
  putBig32(ip + 12, source.address);
  putBig32(ip + 16, destination.address);
  putBig16(ip + 10, ~onesSum(ip, kIpHeaderBytes) & 0xFFFF);

  std::uint8_t* udp = ip + kIpHeaderBytes;
  putBig16(udp, source.port);
  putBig16(udp + 2, destination.port);
  putBig16(udp + 4, static_cast<std::uint32_t>(udpLength));
  if (length > 0) std::memcpy(udp + kUdpHeaderBytes, data, length);
  // The checksum covers a pseudo-header of both addresses, the protocol and the UDP length.
  std::uint8_t pseudo[12] = {};
  std::memcpy(pseudo, ip + 12, 8);
  pseudo[9] = kProtocolUdp;
  putBig16(pseudo + 10, static_cast<std::uint32_t>(udpLength));
  std::uint32_t checksum = ~onesSum(udp, udpLength, onesSum(pseudo, sizeof pseudo)) & 0xFFFF;
  if (checksum == 0) checksum = 0xFFFF;  // 0 would mean "no checksum"
  putBig16(udp + 6, checksum);
  return packet;
}

PcapFile::PcapFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
  if (file_ == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> header;
  putNative<std::uint32_t>(header, kNanosecondMagic);  // nanosecond time stamps
  putNative<std::uint16_t>(header, 2);
  putNative<std::uint16_t>(header, 4);
  putNative<std::int32_t>(header, 0);   // time zone: records are in UTC
  putNative<std::uint32_t>(header, 0);  // accuracy
  putNative<std::uint32_t>(header, kSnapLength);
  putNative<std::uint32_t>(header, kLinkTypeRaw);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0) {
    std::fclose(file_);
    throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  }
}

PcapFile::~PcapFile() { std::fclose(file_); }

bool PcapFile::write(Endpoint source, Endpoint destination, const std::uint8_t* data, std::size_t length,
                     std::int64_t wallClockNs) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (failed_) return false;
  std::vector<std::uint8_t> record;
  putNative<std::uint32_t>(record, static_cast<std::uint32_t>(wallClockNs / 1'000'000'000));
  putNative<std::uint32_t>(record, static_cast<std::uint32_t>(wallClockNs % 1'000'000'000));
  const std::vector<std::uint8_t> packet = udpPacket(source, destination, data, length, nextIdentification_++);
  putNative<std::uint32_t>(record, static_cast<std::uint32_t>(packet.size()));
  putNative<std::uint32_t>(record, static_cast<std::uint32_t>(packet.size()));
  record.insert(record.end(), packet.begin(), packet.end());
  failed_ = std::fwrite(record.data(), 1, record.size(), file_) != record.size() || std::fflush(file_) != 0;
  return !failed_;
}

}  // namespace q77pcap
