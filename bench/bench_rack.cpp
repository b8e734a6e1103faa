#include "bench_rack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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
  std::array<std::string, kRackMmCount> addresses;
  std::vector<int> lowDescriptors;
};

Rack& rack() {
  static Rack r;
  return r;
}

// 64 sessions of 20 sockets, the simulators' and the raw clients' own: more
// than a soft limit of 1024 descriptors allows.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

void openRack(int simulatorThreads) {
  if (simulatorThreads < 1 || simulatorThreads > kRackMmCount) throw std::runtime_error("simulator threads: 1 to 64");
  raiseDescriptorLimit();
  constexpr int kLowDescriptors = 16;
  for (int i = 0; i < kLowDescriptors; ++i) rack().lowDescriptors.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  std::vector<q7700sim::RackConfig> configs(static_cast<std::size_t>(simulatorThreads));
  for (int i = 0; i < kRackMmCount; ++i) {
    rack().addresses[i] = q7700sim::testing::loopbackAddress(i);
    q7700sim::MmConfig mm;
    mm.address = rack().addresses[i];
    mm.resetTime = std::chrono::milliseconds(0);
    configs[i % simulatorThreads].mms.push_back(mm);
  }
  for (const q7700sim::RackConfig& config : configs)
    rack().simulators.push_back(std::make_unique<q7700sim::Simulator>(config));
  if (Q77_DriverOpen(kRackMmCount) != 0) throw std::runtime_error("driver open failed");
  for (int i = 0; i < kRackMmCount; ++i) {
    if (Q77_BoardOpen(i, "0", rack().addresses[i].c_str()) != 0) throw std::runtime_error("board open failed");
    if (Q77_ResetNetwork(i) != 1) throw std::runtime_error("network reset failed at " + rack().addresses[i]);
  }
}

void closeRack() {
  Q77_DriverClose();
  rack().simulators.clear();
  releaseLowDescriptors();
}

void releaseLowDescriptors() {
  for (int fd : rack().lowDescriptors)
    if (fd >= 0) ::close(fd);
  rack().lowDescriptors.clear();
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

Q77_HTRANSACT startNop(uint32_t hbd) {
  Q77_HTRANSACT t = Q77_SchedOpen(hbd, 0);
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  Q77_SchedExecuteStart(t, kTimeoutMs);
  return t;
}

}  // namespace bench
