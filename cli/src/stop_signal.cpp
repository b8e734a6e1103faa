#include "stop_signal.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

namespace q77cli {
namespace {

// The wake-up of a waiting main thread when its worker has ended.
constexpr int kWorkDone = SIGUSR1;

bool stopped = false;
std::atomic<bool> abandoned{false};

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

timespec span(int ms) { return timespec{ms / 1000, (ms % 1000) * 1000000L}; }

// Takes a pending stop signal within ms (0: only one already there).
bool takeStop(int ms) {
  const sigset_t set = stopSignals();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    timespec wait = span(static_cast<int>(std::max<long long>(0, left.count())));
    const int got = sigtimedwait(&set, nullptr, &wait);
    if (got == SIGINT || got == SIGTERM) return true;
    if (got < 0 && errno != EINTR) return false;  // EAGAIN: the time is up
  }
}

struct Work {
  std::function<void()> run;
  std::exception_ptr error;
  std::atomic<bool> done{false};
  pthread_t waiter{};
};

}  // namespace

void catchStopSignals() {
  sigset_t set = stopSignals();
  sigaddset(&set, kWorkDone);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool stopRequested() {
  if (!stopped) stopped = takeStop(0);
  return stopped;
}

bool sleepUnlessStopped(int ms) {
  if (!stopped) stopped = takeStop(ms);
  return !stopped;
}

bool runInterruptibly(const std::function<void()>& work, int limitMs) {
  // A stop that is already there is taken by the wait below, after the work
  // started: work the caller prepared (a transaction taken) is then always
  // carried to its end or left to its thread, never dropped half-way.
  auto state = std::make_shared<Work>();
  state->run = work;
  state->waiter = pthread_self();
  std::thread([state] {
    try {
      state->run();
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done.store(true, std::memory_order_release);
    pthread_kill(state->waiter, kWorkDone);
  }).detach();

  sigset_t set = stopSignals();
  sigaddset(&set, kWorkDone);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  for (;;) {
    if (state->done.load(std::memory_order_acquire)) {
      if (state->error) std::rethrow_exception(state->error);
      return true;
    }
    if (stopped) {  // a stop taken before this call
      abandoned = true;
      throw Interrupted();
    }
    // Slices of at most a second: a wake-up of an earlier, abandoned worker
    // only brings the next look at done.
    int waitMs = 1000;
    if (limitMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        abandoned = true;
        return false;
      }
      waitMs = static_cast<int>(std::min<long long>(left, waitMs));
    }
    timespec wait = span(waitMs);
    const int got = sigtimedwait(&set, nullptr, &wait);
    if (got == SIGINT || got == SIGTERM) {
      stopped = true;
      if (state->done.load(std::memory_order_acquire)) continue;
      abandoned = true;
      throw Interrupted();
    }
  }
}

bool workAbandoned() { return abandoned.load(); }

}  // namespace q77cli
