// Test support: a bounded wait for a condition another thread makes true.
#pragma once

#include <chrono>
#include <thread>

namespace q77test {

// Polls done() until it holds or limit has passed; true when it held. It
// yields between polls: for what comes true within microseconds or a few
// milliseconds (a datagram on its way, a worker finishing), never to let time pass.
template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace q77test
