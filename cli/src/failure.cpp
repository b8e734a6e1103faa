#include "failure.h"

#include <cstdio>

#include "q7700.h"

namespace q77cli {
namespace {

// Q77_StatusText names both readings of a code that has two; these are the
// joints between them, the transaction's reading first.
constexpr const char* kSecondReadings[] = {"; or, with the strain-gauge calibration store flag 0x008: ",
                                           "; from a strain-gauge calibration routine: "};

}  // namespace

std::string statusText(std::uint32_t code, StatusContext context) {
  const std::string both = Q77_StatusText(code);
  for (const char* joint : kSecondReadings) {
    const auto at = both.find(joint);
    if (at == std::string::npos) continue;
    return context == StatusContext::StrainCalibration ? both.substr(at + std::string(joint).size())
                                                       : both.substr(0, at);
  }
  return both;
}

std::string hexCode(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", static_cast<unsigned>(code));
  return text;
}

CallFailed::CallFailed(const std::string& what, std::uint32_t code, StatusContext context)
    : std::runtime_error(what + ": " + statusText(code, context) + " (" + hexCode(code) + ")"), code_(code) {}

void check(std::uint32_t code, const std::string& what, StatusContext context) {
  if (code != Q77_ERR_NONE) throw CallFailed(what, code, context);
}

}  // namespace q77cli
