// The capture file as a reader sees it: the file header, the records' time
// stamps and lengths, and IPv4 and UDP headers whose checksums verify.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pcap_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t native32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}
std::uint32_t big16(const std::uint8_t* at) { return std::uint32_t{at[0]} << 8 | at[1]; }

// The one's-complement sum a receiver computes over data with its checksum in place: 0xFFFF when it verifies.
std::uint32_t verifySum(const Bytes& data, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i < data.size(); i += 2)
    sum += std::uint32_t{data[i]} << 8 | (i + 1 < data.size() ? data[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

TEST(PcapFile, RecordsCarryVerifiableIpv4AndUdpHeaders) {
  const std::string path = ::testing::TempDir() + "pcap_file_test_" + std::to_string(::getpid()) + ".pcap";
  const q77pcap::Endpoint host{0x7F000001, 40000}, mm{0x7F000102, 10000};
  struct Case {
    q77pcap::Endpoint from, to;
    Bytes payload;
    std::int64_t ns;
  };
  // Odd and even payloads, and an empty datagram.
  const Case cases[] = {{host, mm, {0x9F, 0x03, 0x00, 0x02, 0x03, 0xF5}, 1'700'000'000'123'456'789},
                        {mm, host, {0x9F, 0x05, 0x00, 0x02, 0x8B, 0x02, 0x05, 0x00, 0x1E, 0x3D, 0x77}, 1'700'000'001'000'000'999},
                        {host, mm, {}, 1'700'000'002'000'001'000}};
  {
    q77pcap::PcapFile file(path);
    for (const Case& c : cases) ASSERT_TRUE(file.write(c.from, c.to, c.payload.data(), c.payload.size(), c.ns));
  }
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());

  ASSERT_GE(file.size(), 24u);
  EXPECT_EQ(native32(file, 0), 0xA1B23C4Du);  // nanosecond stamps
  EXPECT_EQ(native32(file, 16), 65535u);
  EXPECT_EQ(native32(file, 20), q77pcap::kLinkTypeRaw);
  std::size_t at = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE("payload of " + std::to_string(c.payload.size()) + " bytes");
    ASSERT_LE(at + 16, file.size());
    EXPECT_EQ(native32(file, at), static_cast<std::uint32_t>(c.ns / 1'000'000'000));
    EXPECT_EQ(native32(file, at + 4), static_cast<std::uint32_t>(c.ns % 1'000'000'000));
    const std::uint32_t length = native32(file, at + 8);
    EXPECT_EQ(native32(file, at + 12), length);
    ASSERT_EQ(length, 28 + c.payload.size());
    const Bytes packet(file.begin() + static_cast<long>(at + 16), file.begin() + static_cast<long>(at + 16 + length));
    at += 16 + length;

    const Bytes ip(packet.begin(), packet.begin() + 20);
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(big16(&ip[2]), length);
    EXPECT_EQ(ip[9], 17);
    EXPECT_EQ(verifySum(ip), 0xFFFFu);
    EXPECT_EQ(big16(&ip[12]) << 16 | big16(&ip[14]), c.from.address);
    EXPECT_EQ(big16(&ip[16]) << 16 | big16(&ip[18]), c.to.address);

    const Bytes udp(packet.begin() + 20, packet.end());
    EXPECT_EQ(big16(&udp[0]), c.from.port);
    EXPECT_EQ(big16(&udp[2]), c.to.port);
    EXPECT_EQ(big16(&udp[4]), udp.size());
    EXPECT_NE(big16(&udp[6]), 0u);
    const Bytes pseudo = {ip[12], ip[13], ip[14], ip[15], ip[16], ip[17], ip[18], ip[19], 0, 17,
                          static_cast<std::uint8_t>(udp.size() >> 8), static_cast<std::uint8_t>(udp.size())};
    EXPECT_EQ(verifySum(udp, verifySum(pseudo)), 0xFFFFu);
    EXPECT_EQ(Bytes(udp.begin() + 8, udp.end()), c.payload);
  }
  EXPECT_EQ(at, file.size());
}

TEST(PcapFile, AFileThatCannotBeCreatedIsNamed) {
  try {
    q77pcap::PcapFile file("/nonexistent-dir/x.pcap");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x.pcap"), std::string::npos);
  }
}

}  // namespace
