#include <process.h>
#include <windows.h>

#include "core/platform/failure.h"
#include "core/platform/thread.h"

namespace q77::platform {

namespace {

constexpr unsigned kStackBytes = 512 * 1024;

// The C runtime's thread entry takes another signature: the body and its
// argument wait in the thread's record, which lives until the join.
unsigned __stdcall runBody(void* record) {
  Thread& thread = *static_cast<Thread*>(record);
  thread.body(thread.argument);
  return 0;
}

}  // namespace

bool threadStart(Thread& thread, ThreadBody body, void* argument) {
  thread.body = body;
  thread.argument = argument;
  // _beginthreadex rather than CreateThread, so that the C runtime's
  // per-thread state is set up for the body.
  const std::uintptr_t handle = _beginthreadex(nullptr, kStackBytes, &runBody, &thread,
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  thread.native = handle;
  thread.exists = 1;
  return true;
}

void threadJoin(Thread& thread) {
  if (!thread.exists) return;
  const HANDLE handle = reinterpret_cast<HANDLE>(thread.native);
  if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0)
    reportFailure("WaitForSingleObject", static_cast<long>(GetLastError()));
  CloseHandle(handle);
  thread.exists = 0;
}

void threadYield() { SwitchToThread(); }

}  // namespace q77::platform
