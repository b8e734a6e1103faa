// Latency and throughput of transactions through the library against the
// in-process simulators, next to a raw UDP client sending the same bytes to the
// same simulator socket loop. Everything stays on loopback.
//
//   q7700-bench [--simulator_threads=N] [Google Benchmark options]
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "allocations.h"
#include "bench_rack.h"
#include "q7700.h"
#include "table_reporter.h"

namespace {

using bench::kTimeoutMs;

bool rawExchange(int fd) {
  unsigned char answer[64];
  return ::send(fd, bench::kNopDatagram, sizeof bench::kNopDatagram, 0) == 3 &&
         ::recv(fd, answer, sizeof answer, 0) == 3;
}

bool nopTransaction(uint32_t hbd) {
  Q77_HTRANSACT t = Q77_SchedOpen(hbd, 0);
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  return Q77_SchedExecute(t, kTimeoutMs, nullptr) == 0;
}

// Thread k of a row with `perMm` threads per MM works on MM k / perMm.
uint32_t mmOfThread(const benchmark::State& state, int perMm) {
  return static_cast<uint32_t>(state.thread_index() / perMm);
}

// Each thread ping-pongs on a socket of its own.
void rawRow(benchmark::State& state, int perMm) {
  const int fd = bench::rawSocketTo(static_cast<int>(mmOfThread(state, perMm)));
  for (auto _ : state) {
    if (!rawExchange(fd)) state.SkipWithError("raw: no 3-byte answer");
  }
  state.SetItemsProcessed(state.iterations());
  ::close(fd);
}

// Each thread runs no-op transactions back to back.
void libraryRow(benchmark::State& state, int perMm) {
  const uint32_t hbd = mmOfThread(state, perMm);
  bool counting = false;
  for (auto _ : state) {
    if (!counting) {
      bench::startCountingAllocations(state);
      counting = true;
    }
    if (!nopTransaction(hbd)) state.SkipWithError("transaction failed");
  }
  bench::reportAllocations(state, static_cast<double>(state.iterations() * state.threads()));
  state.SetItemsProcessed(state.iterations());
}

void BM_RawPingPong(benchmark::State& state) { rawRow(state, 1); }
void BM_TransactionRoundTrip(benchmark::State& state) { libraryRow(state, 1); }
void BM_RawOneMmFourThreads(benchmark::State& state) { rawRow(state, 4); }
void BM_OneMmFourThreads(benchmark::State& state) { libraryRow(state, 4); }
void BM_RawSixteenMmsFourThreadsEach(benchmark::State& state) { rawRow(state, 4); }
void BM_SixteenMmsFourThreadsEach(benchmark::State& state) { libraryRow(state, 4); }
void BM_EightMmsEightThreads(benchmark::State& state) { libraryRow(state, 1); }

// One thread keeps `inFlight` started transactions of one MM on the wire per round.
void BM_InFlight(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  Q77_HTRANSACT batch[8] = {};
  bench::startCountingAllocations(state);
  for (auto _ : state) {
    for (int i = 0; i < inFlight; ++i) batch[i] = bench::startNop(0);
    for (int i = 0; i < inFlight; ++i) {
      Q77_SchedExecuteWait(batch[i]);
      if (Q77_SchedExecuteFinish(batch[i], nullptr) != 0) state.SkipWithError("transaction failed");
    }
  }
  bench::reportAllocations(state, static_cast<double>(state.iterations() * inFlight));
  state.SetItemsProcessed(state.iterations() * inFlight);
}

// --simulator_threads=N, taken out of the arguments Google Benchmark sees.
int takeSimulatorThreads(int& argc, char** argv, int fallback) {
  const char* const flag = "--simulator_threads=";
  int value = fallback;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      value = std::atoi(argv[i] + std::strlen(flag));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return value;
}

}  // namespace

BENCHMARK(BM_RawPingPong)->UseRealTime();
BENCHMARK(BM_TransactionRoundTrip)->UseRealTime();
BENCHMARK(BM_InFlight)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_RawOneMmFourThreads)->Threads(4)->UseRealTime();
BENCHMARK(BM_OneMmFourThreads)->Threads(4)->UseRealTime();
BENCHMARK(BM_RawSixteenMmsFourThreadsEach)->Threads(4 * bench::kMmCount)->UseRealTime();
BENCHMARK(BM_SixteenMmsFourThreadsEach)->Threads(4 * bench::kMmCount)->UseRealTime();
BENCHMARK(BM_EightMmsEightThreads)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
  // One simulator thread per MM: with fewer, the raw 16 x 4 row measures the
  // simulator (it still rose from 1 to 2 to 4 threads where it was measured).
  constexpr int kDefaultSimulatorThreads = bench::kMmCount;
  const int simulators = takeSimulatorThreads(argc, argv, kDefaultSimulatorThreads);
  benchmark::Initialize(&argc, argv);
  try {
    bench::openRack(simulators);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "q7700-bench: %s\n", e.what());
    return 1;
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::closeRack();
  const std::string servedBy = " (" + std::to_string(simulators) + " simulator threads)";
  reporter.PrintTable({
      {"latency of one no-op (us)", "BM_TransactionRoundTrip", "BM_RawPingPong", Comparison::Latency},
      {"1 MM x 4 threads (per s)", "BM_OneMmFourThreads", "BM_RawOneMmFourThreads", Comparison::Throughput},
      {"16 MMs x 4 threads (per s)" + servedBy, "BM_SixteenMmsFourThreadsEach", "BM_RawSixteenMmsFourThreadsEach",
       Comparison::Throughput},
      {"8 MMs from 8 threads (per s)", "BM_EightMmsEightThreads", "", Comparison::Throughput},
      {"Modbus/TCP read of 16 registers (us)", "BM_ModbusReadSixteenRegisters", "BM_RawPingPong",
       Comparison::Latency},
      {"stepwise, one in flight (us)", "BM_InFlight/1", "BM_RawPingPong", Comparison::Latency},
      {"1 thread, 4 in flight on 1 MM (per s)", "BM_FourInFlight", "BM_RawFourInFlight", Comparison::Throughput},
      {"1 thread, 4 in flight, oldest waited (per s)", "BM_FourInFlightInOrder", "BM_RawFourInFlight",
       Comparison::Throughput},
      {"1 thread, sweep of 16 MMs (us; vs 1 round trip)", "BM_Sweep/16", "BM_RawPingPong", Comparison::Latency},
      {"1 thread, sweep of 16 MMs (us; vs raw sweep)", "BM_Sweep/16", "BM_RawSweep/16", Comparison::Latency},
      {"1 thread, sweep of 64 MMs (us; vs 1 round trip)", "BM_Sweep/64", "BM_RawPingPong", Comparison::Latency},
      {"1 thread, sweep of 64 MMs (us; vs raw sweep)", "BM_Sweep/64", "BM_RawSweep/64", Comparison::Latency},
      {"1 thread, 16 MMs waited in order (us; vs raw sweep)", "BM_SweepInOrder/16", "BM_RawSweep/16",
       Comparison::Latency},
      {"1 thread, 64 MMs waited in order (us; vs raw sweep)", "BM_SweepInOrder/64", "BM_RawSweep/64",
       Comparison::Latency},
  }, "BM_RawPingPong");
  benchmark::Shutdown();
  return 0;
}
