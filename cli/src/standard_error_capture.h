// Takes what is written to the process's standard error (the library's
// debug lines among it) while it lives, to be shown or dropped afterwards.
#pragma once

#include <memory>
#include <string>

namespace q77cli {

class CapturedStandardError {
 public:
  // Standard error goes to a pipe from here on; when that cannot be set up,
  // nothing is captured and the lines go where they always went.
  CapturedStandardError();
  ~CapturedStandardError();
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;

  // Puts standard error back and returns what was written meanwhile.
  std::string restore();

 private:
  struct Pipe;
  std::unique_ptr<Pipe> pipe_;
};

}  // namespace q77cli
