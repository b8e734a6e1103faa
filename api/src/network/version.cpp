#include <string_view>

#include "q7700.h"

namespace {

constexpr std::string_view kDefinedVersion = Q77_VERSION_STRING;

// The decimal text of n, as the version string spells each part.
constexpr bool spells(std::string_view text, unsigned n) {
  if (text.empty()) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value == n;
}

constexpr bool stringMatchesParts(std::string_view text) {
  const auto first = text.find('.');
  const auto second = text.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return false;
  return spells(text.substr(0, first), Q77_VERSION_MAJOR) &&
         spells(text.substr(first + 1, second - first - 1), Q77_VERSION_MINOR) &&
         spells(text.substr(second + 1), Q77_VERSION_PATCH);
}

static_assert(stringMatchesParts(kDefinedVersion), "Q77_VERSION_STRING must spell MAJOR.MINOR.PATCH");

}  // namespace

// The library's version text; it lives as long as the library is loaded.
extern "C" Q77_API const char* Q77_DriverVersion(void) { return Q77_VERSION_STRING; }
