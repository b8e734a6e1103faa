// Runs N no-op exchanges with the MM at ADDRESS, through the library or as a
// raw UDP ping-pong, so that instructions.sh can count what one costs:
//   q7700-count library|raw N ADDRESS
// Exits 1 when an exchange fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "q7700.h"

namespace {

constexpr int kTimeoutMs = 1000;

int library(long count, const char* address) {
  if (Q77_DriverOpen(1) != 0 || Q77_BoardOpen(0, "0", address) != 0 || Q77_ResetNetwork(0) != 1) return 1;
  int failures = 0;
  for (long i = 0; i < count; ++i) {
    Q77_HTRANSACT t = Q77_SchedOpen(0, 0);
    Q77_Sched7700_Nop(t, Q77_MM_PORT);
    if (Q77_SchedExecute(t, kTimeoutMs, nullptr) != 0) ++failures;
  }
  Q77_DriverClose();
  return failures == 0 ? 0 : 1;
}

int raw(long count, const char* address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(10000);
  if (fd < 0 || ::inet_pton(AF_INET, address, &to.sin_addr) != 1) return 1;
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  timeval wait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const unsigned char command[3] = {0xFF, 0x03, 0xFF};
  unsigned char answer[64];
  int failures = 0;
  for (long i = 0; i < count; ++i) {
    if (::send(fd, command, sizeof command, 0) != 3 || ::recv(fd, answer, sizeof answer, 0) != 3) ++failures;
  }
  ::close(fd);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: q7700-count library|raw N ADDRESS\n");
    return 2;
  }
  const long count = std::atol(argv[2]);
  if (std::strcmp(argv[1], "library") == 0) return library(count, argv[3]);
  if (std::strcmp(argv[1], "raw") == 0) return raw(count, argv[3]);
  std::fprintf(stderr, "q7700-count: say library or raw\n");
  return 2;
}
