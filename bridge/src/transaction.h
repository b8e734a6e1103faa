// One transaction of the bridge: taken, built by the caller, executed.
#pragma once

#include <cstdint>
#include <string_view>

#include "q7700.h"

namespace q77bridge {

// The library's call parameters for one MM.
struct Link {
  std::uint32_t hbd = 0;
  int timeoutMs = 200;
  int retries = 1;
};

template <typename Build>
std::uint32_t runTransaction(const Link& link, Build build) {
  Q77_HTRANSACT t = Q77_SchedOpen(link.hbd, link.retries);
  if (t == nullptr) return Q77_ERR_BAD_TRANSACTION;
  build(t);
  return Q77_SchedExecute(t, link.timeoutMs, nullptr);
}

// "out12" with prefix "out" and limit 48 gives 12; -1 for any other name.
inline int channelIndex(std::string_view name, std::string_view prefix, int limit) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return -1;
  int n = 0;
  for (char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9' || n > limit) return -1;
    n = n * 10 + (c - '0');
  }
  return n < limit ? n : -1;
}

}  // namespace q77bridge
