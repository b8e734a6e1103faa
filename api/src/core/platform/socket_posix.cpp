#include "core/platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace q77::platform {

namespace {

sockaddr_in ipv4(std::uint32_t address, std::uint16_t port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr.s_addr = address;
  socketAddress.sin_port = htons(port);
  return socketAddress;
}

}  // namespace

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

bool udpOpen(UdpSocket& socket) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socket.fd = fd;
  socket.exists = 1;
  return true;
}

bool udpBind(UdpSocket& socket, std::uint32_t localAddress) {
  const sockaddr_in local = ipv4(localAddress, 0);
  return ::bind(socket.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

void udpClose(UdpSocket& socket) {
  if (!socket.exists) return;
  ::close(socket.fd);
  socket.exists = 0;
}

int udpWritableNow(const UdpSocket& socket) {
  pollfd watch{socket.fd, POLLOUT, 0};
  const int ready = ::poll(&watch, 1, 0);
  if (ready < 0 || (watch.revents & (POLLERR | POLLNVAL))) return -1;
  return ready > 0 && (watch.revents & POLLOUT) ? 1 : 0;
}

long udpSendTo(const UdpSocket& socket, const void* data, std::size_t length, std::uint32_t address,
               std::uint16_t port) {
  const sockaddr_in destination = ipv4(address, port);
  return ::sendto(socket.fd, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&destination),
                  sizeof destination);
}

int udpWaitReadable(const UdpSocket& socket, std::int32_t waitMs) {
  pollfd watch{socket.fd, POLLIN, 0};
  const int ready = ::poll(&watch, 1, waitMs < 0 ? 0 : waitMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready > 0 ? 1 : 0;
}

long udpReceive(const UdpSocket& socket, void* buffer, std::size_t capacity, std::uint32_t* sourceAddress) {
  sockaddr_in source{};
  socklen_t sourceLength = sizeof source;
  const long got = ::recvfrom(socket.fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source),
                              &sourceLength);
  if (sourceAddress) *sourceAddress = got >= 0 && source.sin_family == AF_INET ? source.sin_addr.s_addr : 0;
  return got;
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
