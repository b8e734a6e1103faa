// Ctrl+C, Ctrl+Break and closing the console on Windows: the console's
// control handler (which Windows runs on a thread of its own) sets an event
// that every wait below also waits for. Blocking library calls run on a
// thread of their own, whose end sets an event of its own.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "../stop_signal.h"

namespace q77cli {
namespace {

HANDLE stopEvent = nullptr;
std::atomic<bool> abandoned{false};

BOOL WINAPI onControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (stopEvent != nullptr) SetEvent(stopEvent);
  return TRUE;
}

struct Work {
  std::function<void()> run;
  std::exception_ptr error;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~Work() {
    if (done != nullptr) CloseHandle(done);
  }
};

// The longest single wait: a time limit of any size is waited out in slices.
constexpr DWORD kSliceMs = 1000;

}  // namespace

void catchStopSignals() {
  if (stopEvent != nullptr) return;
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&onControl, TRUE);
}

bool stopRequested() { return stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

bool sleepUnlessStopped(int ms) {
  const DWORD wait = ms > 0 ? static_cast<DWORD>(ms) : 0;
  if (stopEvent == nullptr) {
    Sleep(wait);
    return true;
  }
  return WaitForSingleObject(stopEvent, wait) != WAIT_OBJECT_0;
}

bool runInterruptibly(const std::function<void()>& work, int limitMs) {
  auto state = std::make_shared<Work>();
  if (state->done == nullptr) throw std::runtime_error("cannot create the event that ends a wait");
  state->run = work;
  std::thread([state] {
    try {
      state->run();
    } catch (...) {
      state->error = std::current_exception();
    }
    SetEvent(state->done);
  }).detach();

  // The work's end comes first in the list: when it ended and a stop
  // arrived as well, its result is taken, as on other systems.
  const HANDLE events[2] = {state->done, stopEvent};
  const DWORD count = stopEvent != nullptr ? 2 : 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
  for (;;) {
    DWORD waitMs = kSliceMs;
    if (limitMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      waitMs = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, kSliceMs));
    }
    const DWORD got = WaitForMultipleObjects(count, events, FALSE, waitMs);
    if (got == WAIT_OBJECT_0) {
      if (state->error) std::rethrow_exception(state->error);
      return true;
    }
    if (got == WAIT_OBJECT_0 + 1) {
      abandoned = true;
      throw Interrupted();
    }
    if (got == WAIT_FAILED) throw std::runtime_error("waiting for a library call failed");
    if (limitMs >= 0 && waitMs == 0) {
      abandoned = true;
      return false;
    }
  }
}

bool workAbandoned() { return abandoned.load(); }

}  // namespace q77cli
