// Waits for datagrams on many sockets at once, for the simulator's thread:
// epoll on Linux, WSAPoll on Windows. Another thread may wake the wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace q7700sim {

class SocketWaiter {
 public:
  // Throws std::runtime_error when the system gives no way to wait.
  SocketWaiter();
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // Watches fd for datagrams; wait() reports token when one waits there.
  void add(int fd, std::uint64_t token);
  // Waits up to timeoutMs (negative: without limit) for datagrams or a
  // wake(); writes the tokens of the sockets with datagrams waiting and
  // returns how many. A wake alone returns 0.
  std::size_t wait(int timeoutMs, std::span<std::uint64_t> ready);
  // Ends a wait under way in another thread (or the next one).
  void wake();

 private:
  struct System;
  std::unique_ptr<System> system_;
};

}  // namespace q7700sim
