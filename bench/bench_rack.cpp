#include "bench_rack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "q7700.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"

namespace bench {

namespace {

struct Rack {
  std::vector<std::unique_ptr<q7700sim::Simulator>> simulators;
  std::array<std::string, kMmCount> addresses;
};

Rack& rack() {
  static Rack r;
  return r;
}

}  // namespace

void openRack(int simulatorThreads) {
  if (simulatorThreads < 1 || simulatorThreads > kMmCount) throw std::runtime_error("simulator threads: 1 to 16");
  std::vector<q7700sim::RackConfig> configs(static_cast<std::size_t>(simulatorThreads));
  for (int i = 0; i < kMmCount; ++i) {
    rack().addresses[i] = q7700sim::testing::loopbackAddress(i);
    q7700sim::MmConfig mm;
    mm.address = rack().addresses[i];
    mm.resetTime = std::chrono::milliseconds(0);
    configs[i % simulatorThreads].mms.push_back(mm);
  }
  for (const q7700sim::RackConfig& config : configs)
    rack().simulators.push_back(std::make_unique<q7700sim::Simulator>(config));
  if (Q77_DriverOpen(kMmCount) != 0) throw std::runtime_error("driver open failed");
  for (int i = 0; i < kMmCount; ++i) {
    if (Q77_BoardOpen(i, "0", rack().addresses[i].c_str()) != 0) throw std::runtime_error("board open failed");
    if (Q77_ResetNetwork(i) != 1) throw std::runtime_error("network reset failed at " + rack().addresses[i]);
  }
}

void closeRack() {
  Q77_DriverClose();
  rack().simulators.clear();
}

int simulatorThreads() { return static_cast<int>(rack().simulators.size()); }

const std::string& mmAddress(int hbd) { return rack().addresses.at(hbd); }

int rawSocketTo(int hbd) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(10000);
  ::inet_pton(AF_INET, mmAddress(hbd).c_str(), &to.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace bench
