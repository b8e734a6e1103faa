#include "stop_signal.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace q77cli {
namespace {

volatile sig_atomic_t stopFlag = 0;

void onStop(int) { stopFlag = 1; }

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return stopFlag != 0; }

bool sleepUnlessStopped(int ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (!stopRequested()) {
    if (nanosleep(&left, &left) == 0) return true;
    if (errno != EINTR) return true;
  }
  return false;
}

}  // namespace q77cli
