// Latency and throughput of transactions through the library against the
// in-process simulator, next to a raw UDP ping-pong of the same sizes against
// the same simulator socket loop. Everything stays on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "q7700.h"
#include "q7700sim/simulator.h"
#include "q7700sim/test_addresses.h"
#include "table_reporter.h"

namespace {

constexpr int kMmCount = 8;
constexpr int kTimeoutMs = 1000;

struct Rack {
  std::unique_ptr<q7700sim::Simulator> sim;
  std::array<std::string, kMmCount> addresses;
};

Rack& rack() {
  static Rack r;
  return r;
}

void openRack() {
  q7700sim::RackConfig config;
  for (int i = 0; i < kMmCount; ++i) {
    rack().addresses[i] = q7700sim::testing::loopbackAddress(i);
    q7700sim::MmConfig mm;
    mm.address = rack().addresses[i];
    mm.resetTime = std::chrono::milliseconds(0);
    config.mms.push_back(mm);
  }
  rack().sim = std::make_unique<q7700sim::Simulator>(config);
  if (Q77_DriverOpen(kMmCount) != 0) throw std::runtime_error("driver open failed");
  for (int i = 0; i < kMmCount; ++i) {
    if (Q77_BoardOpen(i, "0", rack().addresses[i].c_str()) != 0) throw std::runtime_error("board open failed");
    if (Q77_ResetNetwork(i) != 1) throw std::runtime_error("network reset failed at " + rack().addresses[i]);
  }
}

void closeRack() {
  Q77_DriverClose();
  rack().sim.reset();
}

// One no-operation frame to the MM: FF 03 FF out, FF 03 ss back.
Q77_HTRANSACT startNop(uint32_t hbd) {
  Q77_HTRANSACT t = Q77_SchedOpen(hbd, 0);
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  Q77_SchedExecuteStart(t, kTimeoutMs);
  return t;
}

void BM_RawPingPong(benchmark::State& state) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(10000);
  ::inet_pton(AF_INET, rack().addresses[0].c_str(), &to.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const unsigned char command[3] = {0xFF, 0x03, 0xFF};
  unsigned char answer[64];
  for (auto _ : state) {
    ::send(fd, command, sizeof command, 0);
    if (::recv(fd, answer, sizeof answer, 0) != 3) state.SkipWithError("raw ping-pong: no 3-byte answer");
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
}

void BM_TransactionRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    Q77_Sched7700_Nop(t, Q77_MM_PORT);
    if (Q77_SchedExecute(t, kTimeoutMs, nullptr) != 0) state.SkipWithError("transaction failed");
  }
  state.SetItemsProcessed(state.iterations());
}

// Keeps `inFlight` transactions of one MM on the wire per round.
void BM_InFlight(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  std::array<Q77_HTRANSACT, 8> batch{};
  for (auto _ : state) {
    for (int i = 0; i < inFlight; ++i) batch[i] = startNop(0);
    for (int i = 0; i < inFlight; ++i) {
      Q77_SchedExecuteWait(batch[i]);
      if (Q77_SchedExecuteFinish(batch[i], nullptr) != 0) state.SkipWithError("transaction failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * inFlight);
}

// One thread per MM, each running transactions back to back.
void BM_EightMmsEightThreads(benchmark::State& state) {
  const uint32_t hbd = static_cast<uint32_t>(state.thread_index());
  for (auto _ : state) {
    Q77_HTRANSACT t = Q77_SchedOpen(hbd, 0);
    Q77_Sched7700_Nop(t, Q77_MM_PORT);
    if (Q77_SchedExecute(t, kTimeoutMs, nullptr) != 0) state.SkipWithError("transaction failed");
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK(BM_TransactionRoundTrip)->UseRealTime();
BENCHMARK(BM_InFlight)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_EightMmsEightThreads)->Threads(kMmCount)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    openRack();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "q7700-bench: %s\n", e.what());
    return 1;
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable("BM_TransactionRoundTrip", "BM_RawPingPong");
  closeRack();
  benchmark::Shutdown();
  return 0;
}
