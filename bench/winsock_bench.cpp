// Latency and throughput of no-op exchanges with the MM at ADDRESS, through
// q7700.dll and as a raw Winsock ping-pong in the same run, for the Windows
// build (run under Wine by scripts/bench-windows.sh):
//   q7700-winsock-bench ADDRESS [EXCHANGES]
// Latency: one exchange at a time, each timed. Throughput: four threads, each
// with its own session (library) or socket (raw), for the same number of
// exchanges in all. Prints one table; exits 1 when an exchange fails.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "q7700.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeoutMs = 1000;
constexpr int kThreads = 4;

struct Row {
  const char* name;
  double meanUs, p50Us, p99Us, exchangesPerSecond;
  long failures;
};

// One raw exchange: the MM's no-op probe and its three-byte answer.
bool rawExchange(SOCKET s) {
  const char command[3] = {char(0xFF), 0x03, char(0xFF)};
  char answer[64];
  return ::send(s, command, 3, 0) == 3 && ::recv(s, answer, sizeof answer, 0) == 3;
}

SOCKET rawSocket(const char* address) {
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(10000);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  const DWORD wait = kTimeoutMs;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
  return s;
}

bool libraryExchange(std::uint32_t hbd) {
  Q77_HTRANSACT t = Q77_SchedOpen(hbd, 0);
  if (t == nullptr) return false;
  Q77_Sched7700_Nop(t, Q77_MM_PORT);
  return Q77_SchedExecute(t, kTimeoutMs, nullptr) == 0;
}

// Times count exchanges one by one.
Row latency(const char* name, long count, const std::function<bool()>& exchange) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(count));
  long failures = 0;
  for (long i = 0; i < count; ++i) {
    const auto start = Clock::now();
    if (!exchange()) ++failures;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : us) sum += v;
  return {name, sum / static_cast<double>(count), sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], 0,
          failures};
}

// count exchanges spread over kThreads threads, each calling exchange(thread).
Row throughput(const char* name, long count, const std::function<bool(int)>& exchange) {
  std::atomic<long> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (long i = 0; i < count / kThreads; ++i)
        if (!exchange(t)) ++failures;
    });
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return {name, 0, 0, 0, static_cast<double>(count / kThreads * kThreads) / seconds, failures.load()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: q7700-winsock-bench ADDRESS [EXCHANGES]\n");
    return 2;
  }
  const char* address = argv[1];
  const long count = argc == 3 ? std::max(100L, std::min(100000L, std::atol(argv[2]))) : 2000;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;

  std::vector<Row> rows;
  SOCKET raw[kThreads];
  for (SOCKET& s : raw) s = rawSocket(address);
  rows.push_back(latency("raw Winsock, latency", count, [&] { return rawExchange(raw[0]); }));
  rows.push_back(throughput("raw Winsock, 4 threads", count, [&](int t) { return rawExchange(raw[t]); }));
  for (SOCKET s : raw) ::closesocket(s);

  // Four sessions with the same MM, one per thread.
  if (Q77_DriverOpen(kThreads) != 0) return 1;
  // Each session resets the network once, which brings it online.
  for (std::uint32_t hbd = 0; hbd < kThreads; ++hbd)
    if (Q77_BoardOpen(hbd, nullptr, address) != 0 || Q77_ResetNetwork(hbd) != 1) {
      std::fprintf(stderr, "q7700-winsock-bench: MM %s did not come online in session %u\n", address, hbd);
      return 1;
    }
  rows.push_back(latency("q7700.dll, latency", count, [] { return libraryExchange(0); }));
  rows.push_back(throughput("q7700.dll, 4 threads", count,
                            [](int t) { return libraryExchange(static_cast<std::uint32_t>(t)); }));
  Q77_DriverClose();
  WSACleanup();

  long failures = 0;
  std::printf("%ld no-op exchanges per row with the MM at %s\n", count, address);
  std::printf("%-26s %10s %10s %10s %14s %9s\n", "row", "mean us", "p50 us", "p99 us", "exchanges/s", "failures");
  for (const Row& r : rows) {
    if (r.exchangesPerSecond > 0)
      std::printf("%-26s %10s %10s %10s %14.0f %9ld\n", r.name, "-", "-", "-", r.exchangesPerSecond, r.failures);
    else
      std::printf("%-26s %10.1f %10.1f %10.1f %14s %9ld\n", r.name, r.meanUs, r.p50Us, r.p99Us, "-", r.failures);
    failures += r.failures;
  }
  return failures == 0 ? 0 : 1;
}
