// One thread overlapping exchanges: four no-ops kept in flight on one MM, and
// a sweep of one no-op to each of 16 or 64 MMs, all in flight together, taken
// as they end (Q77_SchedExecuteWaitFirst) or in the order started; next to
// the raw clients that do the same over plain UDP sockets from one thread,
// taking each answer as it comes through epoll. Everything stays on loopback.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "allocations.h"
#include "bench_rack.h"
#include "q7700.h"

namespace {

using bench::kTimeoutMs;

constexpr int kFourInFlight = 4;

bool rawSend(int fd) { return ::send(fd, bench::kNopDatagram, sizeof bench::kNopDatagram, 0) == 3; }

bool rawReceive(int fd) {
  unsigned char answer[64];
  return ::recv(fd, answer, sizeof answer, MSG_DONTWAIT) == 3;
}

// Sockets to the given MMs in one epoll set, each tagged with its index;
// closed at the end of the row.
class RawSockets {
 public:
  explicit RawSockets(const std::vector<int>& mms) : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    for (int hbd : mms) {
      const int fd = bench::rawSocketTo(hbd);
      epoll_event watch{};
      watch.events = EPOLLIN;
      watch.data.u32 = static_cast<uint32_t>(fds_.size());
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watch);
      fds_.push_back(fd);
    }
  }
  ~RawSockets() {
    for (int fd : fds_) ::close(fd);
    ::close(epoll_);
  }
  RawSockets(const RawSockets&) = delete;
  RawSockets& operator=(const RawSockets&) = delete;

  const std::vector<int>& fds() const { return fds_; }
  // Waits up to the time-out for answers; the indexes of the sockets that
  // have one go to `ready`. 0 on silence.
  int wait(epoll_event* ready, int capacity) const { return ::epoll_wait(epoll_, ready, capacity, kTimeoutMs); }

 private:
  int epoll_;
  std::vector<int> fds_;
};

// One iteration: one exchange ended and the next one sent on its socket.
void BM_RawFourInFlight(benchmark::State& state) {
  const RawSockets sockets(std::vector<int>(kFourInFlight, 0));
  for (int fd : sockets.fds()) rawSend(fd);
  std::array<epoll_event, kFourInFlight> ready{};
  int readyCount = 0;
  for (auto _ : state) {
    if (readyCount == 0 && (readyCount = sockets.wait(ready.data(), kFourInFlight)) <= 0) {
      state.SkipWithError("raw: no answer within the time-out");
      break;
    }
    const int fd = sockets.fds()[ready[static_cast<std::size_t>(--readyCount)].data.u32];
    if (!rawReceive(fd) || !rawSend(fd)) state.SkipWithError("raw: no 3-byte answer");
  }
  state.SetItemsProcessed(state.iterations());
}

// Finishes what is still in flight at the end of a row.
void finishAll(const Q77_HTRANSACT* transactions, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    Q77_SchedExecuteWait(transactions[i]);
    Q77_SchedExecuteFinish(transactions[i], nullptr);
  }
}

// One iteration: the first of four started transactions to end is finished
// and another one started in its place.
void BM_FourInFlight(benchmark::State& state) {
  std::array<Q77_HTRANSACT, kFourInFlight> inFlight{};
  for (Q77_HTRANSACT& t : inFlight) t = bench::startNop(0);
  bench::startCountingAllocations(state);
  for (auto _ : state) {
    uint32_t ended = 0;
    if (Q77_SchedExecuteWaitFirst(inFlight.data(), kFourInFlight, kTimeoutMs, &ended) != Q77_ERR_NONE) {
      state.SkipWithError("no transaction ended within the time-out");
      break;
    }
    Q77_HTRANSACT& t = inFlight[ended];
    if (Q77_SchedExecuteFinish(t, nullptr) != 0) state.SkipWithError("transaction failed");
    t = bench::startNop(0);
  }
  bench::reportAllocations(state, static_cast<double>(state.iterations()));
  finishAll(inFlight.data(), inFlight.size());
  state.SetItemsProcessed(state.iterations());
}

// As above, but the oldest transaction is the one waited for.
void BM_FourInFlightInOrder(benchmark::State& state) {
  std::array<Q77_HTRANSACT, kFourInFlight> inFlight{};
  for (Q77_HTRANSACT& t : inFlight) t = bench::startNop(0);
  std::size_t oldest = 0;
  bench::startCountingAllocations(state);
  for (auto _ : state) {
    Q77_HTRANSACT& t = inFlight[oldest];
    Q77_SchedExecuteWait(t);
    if (Q77_SchedExecuteFinish(t, nullptr) != 0) state.SkipWithError("transaction failed");
    t = bench::startNop(0);
    oldest = (oldest + 1) % inFlight.size();
  }
  bench::reportAllocations(state, static_cast<double>(state.iterations()));
  finishAll(inFlight.data(), inFlight.size());
  state.SetItemsProcessed(state.iterations());
}

std::vector<int> firstMms(int count) {
  std::vector<int> mms;
  for (int i = 0; i < count; ++i) mms.push_back(i);
  return mms;
}

// One iteration: one datagram to each of state.range(0) MMs, then every answer.
void BM_RawSweep(benchmark::State& state) {
  const int mms = static_cast<int>(state.range(0));
  const RawSockets sockets(firstMms(mms));
  std::vector<epoll_event> ready(static_cast<std::size_t>(mms));
  for (auto _ : state) {
    for (int fd : sockets.fds()) rawSend(fd);
    int answered = 0;
    while (answered < mms) {
      const int n = sockets.wait(ready.data(), mms);
      if (n <= 0) {
        state.SkipWithError("raw: an MM was silent");
        break;
      }
      for (int i = 0; i < n; ++i) {
        if (!rawReceive(sockets.fds()[ready[static_cast<std::size_t>(i)].data.u32]))
          state.SkipWithError("raw: no 3-byte answer");
      }
      answered += n;
    }
  }
  state.SetItemsProcessed(state.iterations() * mms);
}

// One iteration: a no-op started to each of state.range(0) MMs, then each
// finished as it ends.
void BM_Sweep(benchmark::State& state) {
  const int mms = static_cast<int>(state.range(0));
  std::vector<Q77_HTRANSACT> started(static_cast<std::size_t>(mms));
  bench::startCountingAllocations(state);
  for (auto _ : state) {
    for (int i = 0; i < mms; ++i) started[static_cast<std::size_t>(i)] = bench::startNop(static_cast<uint32_t>(i));
    // The ones still in flight are the first `left`.
    uint32_t left = static_cast<uint32_t>(mms);
    while (left > 0) {
      uint32_t ended = 0;
      if (Q77_SchedExecuteWaitFirst(started.data(), left, kTimeoutMs, &ended) != Q77_ERR_NONE) {
        state.SkipWithError("no transaction ended within the time-out");
        break;
      }
      if (Q77_SchedExecuteFinish(started[ended], nullptr) != 0) state.SkipWithError("transaction failed");
      started[ended] = started[--left];
    }
    finishAll(started.data(), left);
  }
  bench::reportAllocations(state, static_cast<double>(state.iterations() * mms));
  state.SetItemsProcessed(state.iterations() * mms);
}

// As above, but each waited for in the order started.
void BM_SweepInOrder(benchmark::State& state) {
  const int mms = static_cast<int>(state.range(0));
  std::vector<Q77_HTRANSACT> started(static_cast<std::size_t>(mms));
  bench::startCountingAllocations(state);
  for (auto _ : state) {
    for (int i = 0; i < mms; ++i) started[static_cast<std::size_t>(i)] = bench::startNop(static_cast<uint32_t>(i));
    for (Q77_HTRANSACT t : started) {
      Q77_SchedExecuteWait(t);
      if (Q77_SchedExecuteFinish(t, nullptr) != 0) state.SkipWithError("transaction failed");
    }
  }
  bench::reportAllocations(state, static_cast<double>(state.iterations() * mms));
  state.SetItemsProcessed(state.iterations() * mms);
}

}  // namespace

BENCHMARK(BM_RawFourInFlight)->UseRealTime();
BENCHMARK(BM_FourInFlight)->UseRealTime();
BENCHMARK(BM_FourInFlightInOrder)->UseRealTime();
BENCHMARK(BM_RawSweep)->Arg(bench::kMmCount)->Arg(bench::kRackMmCount)->UseRealTime();
BENCHMARK(BM_Sweep)->Arg(bench::kMmCount)->Arg(bench::kRackMmCount)->UseRealTime();
BENCHMARK(BM_SweepInOrder)->Arg(bench::kMmCount)->Arg(bench::kRackMmCount)->UseRealTime();
