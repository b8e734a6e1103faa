#include "stop_signal.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace q77cli {
namespace {

bool stopped = false;

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Takes a pending stop signal within ms (0: only one already there).
bool takeStop(int ms) {
  const sigset_t set = stopSignals();
  timespec wait{ms / 1000, (ms % 1000) * 1000000L};
  for (;;) {
    const int got = sigtimedwait(&set, nullptr, &wait);
    if (got == SIGINT || got == SIGTERM) return true;
    if (got < 0 && errno != EINTR) return false;  // EAGAIN: the time is up
  }
}

}  // namespace

void catchStopSignals() {
  const sigset_t set = stopSignals();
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

}  // namespace q77cli
