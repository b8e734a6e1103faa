#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/socket_waiter.h"

namespace q7700sim {

namespace {

// Winsock counts its starts: the waiter holds one of its own for its life.
struct WinsockStarted {
  WinsockStarted() {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("simulator: Winsock 2.2 would not start");
  }
  ~WinsockStarted() { WSACleanup(); }
  WinsockStarted(const WinsockStarted&) = delete;
  WinsockStarted& operator=(const WinsockStarted&) = delete;
};

}  // namespace

// WSAPoll over every watched socket and a wake socket: a datagram socket on
// loopback that the waker sends one byte to.
struct SocketWaiter::System {
  WinsockStarted winsock;
  SOCKET wake = INVALID_SOCKET;
  sockaddr_in wakeAddress{};
  std::vector<WSAPOLLFD> watched;  // the wake socket first
  std::vector<std::uint64_t> tokens;
};

SocketWaiter::SocketWaiter() : system_(std::make_unique<System>()) {
  System& s = *system_;
  s.wake = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s.wake == INVALID_SOCKET) throw std::runtime_error("simulator: no socket for the wake-up");
  s.wakeAddress.sin_family = AF_INET;
  s.wakeAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof s.wakeAddress;
  u_long nonBlocking = 1;
  if (::bind(s.wake, reinterpret_cast<const sockaddr*>(&s.wakeAddress), sizeof s.wakeAddress) != 0 ||
      ::getsockname(s.wake, reinterpret_cast<sockaddr*>(&s.wakeAddress), &length) != 0 ||
      ::ioctlsocket(s.wake, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(s.wake);
    throw std::runtime_error("simulator: cannot bind the wake-up socket on 127.0.0.1");
  }
  s.watched.push_back(WSAPOLLFD{s.wake, POLLRDNORM, 0});
  s.tokens.push_back(0);
}

SocketWaiter::~SocketWaiter() { ::closesocket(system_->wake); }

void SocketWaiter::add(int fd, std::uint64_t token) {
  system_->watched.push_back(WSAPOLLFD{static_cast<SOCKET>(fd), POLLRDNORM, 0});
  system_->tokens.push_back(token);
}

std::size_t SocketWaiter::wait(int timeoutMs, std::span<std::uint64_t> ready) {
  System& s = *system_;
  for (WSAPOLLFD& entry : s.watched) entry.revents = 0;
  const int n = ::WSAPoll(s.watched.data(), static_cast<ULONG>(s.watched.size()), timeoutMs < 0 ? -1 : timeoutMs);
  if (n <= 0) return 0;
  if (s.watched[0].revents != 0) {
    char byte[16];
    while (::recv(s.wake, byte, sizeof byte, 0) > 0) {
    }
  }
  std::size_t count = 0;
  for (std::size_t i = 1; i < s.watched.size() && count < ready.size(); ++i)
    if (s.watched[i].revents != 0) ready[count++] = s.tokens[i];
  return count;
}

void SocketWaiter::wake() {
  const char byte = 1;
  (void)::sendto(system_->wake, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&system_->wakeAddress),
                 sizeof system_->wakeAddress);
}

}  // namespace q7700sim
