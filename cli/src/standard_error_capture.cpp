#include "standard_error_capture.h"

#include <fcntl.h>
#include <unistd.h>

namespace q77cli {

struct CapturedStandardError::Pipe {
  int saved = -1;
  int read = -1;
};

CapturedStandardError::CapturedStandardError() : pipe_(std::make_unique<Pipe>()) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  pipe_->saved = ::dup(STDERR_FILENO);
  pipe_->read = ends[0];
  ::dup2(ends[1], STDERR_FILENO);
  ::close(ends[1]);
}

CapturedStandardError::~CapturedStandardError() { restore(); }

std::string CapturedStandardError::restore() {
  if (pipe_->saved < 0) return {};
  ::dup2(pipe_->saved, STDERR_FILENO);
  ::close(pipe_->saved);
  pipe_->saved = -1;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_->read, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_->read);
  return text;
}

}  // namespace q77cli
