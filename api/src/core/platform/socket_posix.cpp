#include "core/platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/platform_calls.h"
#include "core/platform/timestamps.h"

namespace q77::platform {

namespace {

sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr.s_addr = address;
  socketAddress.sin_port = htons(port);
  return socketAddress;
}

// The socket layer's receive time-out runs on the kernel's tick and ends up
// to a few milliseconds late; a timed receive stops this much early in one
// call and waits out the rest with a poll on a precise timer.
constexpr std::int32_t kTickMarginMs = 10;
constexpr std::int64_t kNanosecondsPerMs = 1000000;
constexpr std::int64_t kNanosecondsPerSecond = 1000000000;

// The monotonic clock of the trace's time stamps, signed for differences.
std::int64_t monotonicNow() { return static_cast<std::int64_t>(monotonicNanoseconds()); }

// One recvfrom: bytes read, kNothingArrived when there was nothing to take in
// time, or -1 for a read error.
long receiveDatagram(const UdpSocket& socket, int flags, void* buffer, std::size_t capacity,
                     std::uint32_t* sourceAddress) {
  sockaddr_in source{};
  socklen_t sourceLength = sizeof source;
  const long got = ::recvfrom(static_cast<int>(socket.fd), buffer, capacity, flags, reinterpret_cast<sockaddr*>(&source), &sourceLength);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return kNothingArrived;
  if (sourceAddress) *sourceAddress = got >= 0 && source.sin_family == AF_INET ? source.sin_addr.s_addr : 0;
  return got;
}

bool posixUdpOpen(UdpSocket& socket) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socket.fd = fd;
  socket.exists = 1;
  socket.receiveWaitMs = 0;
  return true;
}

bool posixUdpBind(UdpSocket& socket, std::uint32_t localAddress) {
  const sockaddr_in local = ipv4(localAddress, 0);
  return ::bind(static_cast<int>(socket.fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

void posixUdpClose(UdpSocket& socket) {
  if (!socket.exists) return;
  ::close(static_cast<int>(socket.fd));
  socket.exists = 0;
}

long posixUdpSendNow(const UdpSocket& socket, const void* data, std::size_t length, std::uint32_t address,
                     std::uint16_t port) {
  const sockaddr_in destination = ipv4(address, port);
  // A full send buffer reports EAGAIN at once: the datagram cannot go out now.
  return ::sendto(static_cast<int>(socket.fd), data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&destination),
                  sizeof destination);
}

long posixUdpReceiveWithin(UdpSocket& socket, std::int32_t waitMs, void* buffer, std::size_t capacity,
                           std::uint32_t* sourceAddress) {
  // A receive time-out of 0 means "no limit" to the socket layer: a poll is a non-blocking read.
  if (waitMs <= 0) return receiveDatagram(socket, MSG_DONTWAIT, buffer, capacity, sourceAddress);
  const std::int64_t deadline = monotonicNow() + std::int64_t{waitMs} * kNanosecondsPerMs;
  if (waitMs > kTickMarginMs) {
    // Wait and take the datagram in one call, stopping a little early.
    const std::int32_t blockingMs = waitMs - kTickMarginMs;
    if (blockingMs != socket.receiveWaitMs) {
      const timeval wait{blockingMs / 1000, static_cast<suseconds_t>(blockingMs % 1000) * 1000};
      if (::setsockopt(static_cast<int>(socket.fd), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) return -1;
      socket.receiveWaitMs = blockingMs;
    }
    const long got = receiveDatagram(socket, 0, buffer, capacity, sourceAddress);
    if (got != kNothingArrived) return got;
  }
  // The rest of the wait on a precise timer.
  const std::int64_t left = std::max<std::int64_t>(0, deadline - monotonicNow());
  const timespec rest{static_cast<time_t>(left / kNanosecondsPerSecond), static_cast<long>(left % kNanosecondsPerSecond)};
  pollfd watch{static_cast<int>(socket.fd), POLLIN, 0};
  // A wait that fails or is interrupted counts as nothing arriving.
  if (::ppoll(&watch, 1, &rest, nullptr) <= 0) return kNothingArrived;
  return receiveDatagram(socket, MSG_DONTWAIT, buffer, capacity, sourceAddress);
}

long posixUdpWaitReadable(UdpSocket* const* sockets, std::size_t count, std::int32_t waitMs, std::uint8_t* readable) {
  if (count > kMaxWaitSockets) return -1;
  pollfd watch[kMaxWaitSockets];
  for (std::size_t i = 0; i < count; ++i) watch[i] = pollfd{static_cast<int>(sockets[i]->fd), POLLIN, 0};
  const int ready = ::poll(watch, static_cast<nfds_t>(count), waitMs < 0 ? -1 : waitMs);
  // An interrupted wait counts as nothing arriving.
  if (ready < 0 && errno != EINTR) return -1;
  long found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    readable[i] = ready > 0 && (watch[i].revents & (POLLIN | POLLERR)) != 0 ? 1 : 0;
    found += readable[i];
  }
  return found;
}

std::int64_t posixMonotonicNs() { return monotonicNow(); }

bool posixUdpLocalEndpoint(const UdpSocket& socket, std::uint32_t peer, std::uint32_t* address,
                           std::uint16_t* port) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(static_cast<int>(socket.fd), reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  *port = ntohs(local.sin_port);
  *address = local.sin_addr.s_addr;
  if (*address != INADDR_ANY) return true;
  // Connecting a datagram socket only chooses the route; nothing is sent.
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const sockaddr_in remote = ipv4(peer, 9);
  sockaddr_in chosen{};
  length = sizeof chosen;
  const bool found = ::connect(probe, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&chosen), &length) == 0;
  ::close(probe);
  if (found) *address = chosen.sin_addr.s_addr;
  return found;
}

constexpr PlatformCalls kPosixCalls{&posixUdpOpen,     &posixUdpBind,          &posixUdpClose,
                                    &posixUdpSendNow, &posixUdpReceiveWithin, &posixMonotonicNs,
                                    &posixUdpLocalEndpoint, &posixUdpWaitReadable};

}  // namespace

const PlatformCalls& systemCalls() { return kPosixCalls; }

bool socketsStart(std::uint16_t requestedVersion, std::uint16_t* grantedVersion) {
  // POSIX sockets need no start-up; they offer whatever version is asked for.
  if (grantedVersion) *grantedVersion = requestedVersion;
  return true;
}

void socketsStop() {}

long socketCapacity() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long>(limit.rlim_cur);
}

bool parseIpv4(const char* text, std::uint32_t* address) {
  if (text == nullptr) {
    *address = 0;
    return true;
  }
  in_addr parsed{};
  // inet_aton, like the classic address parser, also takes shortened forms such as "0".
  if (inet_aton(text, &parsed) == 0) return false;
  *address = parsed.s_addr;
  return true;
}

bool parseDottedIpv4(const char* text, std::uint32_t* address) {
  if (text == nullptr) return false;
  in_addr parsed{};
  // inet_pton takes only the four-number decimal form.
  if (inet_pton(AF_INET, text, &parsed) != 1) return false;
  *address = parsed.s_addr;
  return true;
}

}  // namespace q77::platform
