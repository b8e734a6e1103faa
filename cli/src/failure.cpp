#include "failure.h"

#include <cstdio>

#include "q7700.h"

namespace q77cli {

std::string hexCode(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(code));
  return text;
}

CallFailed::CallFailed(const std::string& what, std::uint32_t code)
    : std::runtime_error(what + ": " + Q77_StatusText(code) + " (" + hexCode(code) + ")"), code_(code) {}

void check(std::uint32_t code, const std::string& what) {
  if (code != Q77_ERR_NONE) throw CallFailed(what, code);
}

}  // namespace q77cli
