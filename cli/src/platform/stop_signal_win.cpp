// Ctrl+C and Ctrl+Break on Windows: the console's control handler (which
// runs on a thread of its own) sets an event that the command's loop looks at.
#include <windows.h>

#include "../stop_signal.h"

namespace q77cli {
namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI onControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  if (stopEvent != nullptr) SetEvent(stopEvent);
  return TRUE;
}

}  // namespace

void catchStopSignals() {
  if (stopEvent != nullptr) return;
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&onControl, TRUE);
}

bool stopRequested() { return stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0; }

bool sleepUnlessStopped(int ms) {
  if (stopEvent == nullptr) {
    Sleep(static_cast<DWORD>(ms));
    return true;
  }
  return WaitForSingleObject(stopEvent, static_cast<DWORD>(ms)) != WAIT_OBJECT_0;
}

}  // namespace q77cli
