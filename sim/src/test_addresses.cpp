#include "q7700sim/test_addresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace q7700sim::testing {

std::string loopbackAddress(int index) {
  if (index < 0 || index > 253) throw std::out_of_range("loopbackAddress: index 0..253");
  // 127.0.0.x is left to people running the simulator by hand (127.0.0.2 is the default rack).
  const unsigned pid = static_cast<unsigned>(::getpid());
  const unsigned a = 1 + pid % 254;
  const unsigned b = (pid / 254) % 256;
  return "127." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(index + 1);
}

bool privateNetworkAvailable() {
  const char* flag = std::getenv("Q7700_TEST_NETNS");
  if (flag == nullptr || std::string(flag) != "1") return false;
  // Only trust the flag when 10.10.10.x really is local here.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = 0;
  ::inet_pton(AF_INET, "10.10.10.254", &sa.sin_addr);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

}  // namespace q7700sim::testing
