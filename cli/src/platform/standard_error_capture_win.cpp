// Standard error on Windows is the process's STD_ERROR_HANDLE, which the
// library looks up for each line it writes: it is swapped for the write end
// of an anonymous pipe. Windows pipes block when full, so a thread of our
// own drains the pipe while the capture lasts.
#include <windows.h>

#include <thread>

#include "../standard_error_capture.h"

namespace q77cli {

struct CapturedStandardError::Pipe {
  HANDLE saved = nullptr;
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  bool active = false;
  std::string text;
  std::thread reader;
};

CapturedStandardError::CapturedStandardError() : pipe_(std::make_unique<Pipe>()) {
  if (!CreatePipe(&pipe_->read, &pipe_->write, nullptr, 0)) return;
  pipe_->saved = GetStdHandle(STD_ERROR_HANDLE);
  Pipe* pipe = pipe_.get();
  pipe_->reader = std::thread([pipe] {
    char buffer[4096];
    DWORD n = 0;
    // Ends when the last write end is closed (ERROR_BROKEN_PIPE).
    while (ReadFile(pipe->read, buffer, sizeof buffer, &n, nullptr) && n > 0) pipe->text.append(buffer, n);
  });
  SetStdHandle(STD_ERROR_HANDLE, pipe_->write);
  pipe_->active = true;
}

CapturedStandardError::~CapturedStandardError() { restore(); }

std::string CapturedStandardError::restore() {
  if (!pipe_->active) {
    if (pipe_->read != nullptr) CloseHandle(pipe_->read);
    if (pipe_->write != nullptr) CloseHandle(pipe_->write);
    pipe_->read = pipe_->write = nullptr;
    return {};
  }
  pipe_->active = false;
  SetStdHandle(STD_ERROR_HANDLE, pipe_->saved);
  CloseHandle(pipe_->write);
  pipe_->write = nullptr;
  pipe_->reader.join();
  CloseHandle(pipe_->read);
  pipe_->read = nullptr;
  return std::move(pipe_->text);
}

}  // namespace q77cli
