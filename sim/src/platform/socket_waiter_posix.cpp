#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/socket_waiter.h"

namespace q7700sim {

namespace {

constexpr std::uint64_t kWakeToken = ~std::uint64_t{0};
constexpr int kEventsPerWait = 32;

}  // namespace

struct SocketWaiter::System {
  int epoll = -1;
  int wake = -1;
};

SocketWaiter::SocketWaiter() : system_(std::make_unique<System>()) {
  system_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  system_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (system_->epoll < 0 || system_->wake < 0) {
    const int error = errno;
    if (system_->epoll >= 0) ::close(system_->epoll);
    if (system_->wake >= 0) ::close(system_->wake);
    throw std::runtime_error(std::string("simulator: ") + std::strerror(error));
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeToken;
  ::epoll_ctl(system_->epoll, EPOLL_CTL_ADD, system_->wake, &ev);
}

SocketWaiter::~SocketWaiter() {
  ::close(system_->wake);
  ::close(system_->epoll);
}

void SocketWaiter::add(int fd, std::uint64_t token) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = token;
  ::epoll_ctl(system_->epoll, EPOLL_CTL_ADD, fd, &ev);
}

std::size_t SocketWaiter::wait(int timeoutMs, std::span<std::uint64_t> ready) {
  epoll_event events[kEventsPerWait];
  const int room = static_cast<int>(std::min<std::size_t>(ready.size(), kEventsPerWait));
  const int n = ::epoll_wait(system_->epoll, events, room, timeoutMs);
  std::size_t count = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t token = events[i].data.u64;
    if (token == kWakeToken) continue;
    ready[count++] = token;
  }
  return count;
}

void SocketWaiter::wake() {
  const std::uint64_t one = 1;
  (void)!::write(system_->wake, &one, sizeof one);
}

}  // namespace q7700sim
