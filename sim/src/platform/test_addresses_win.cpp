#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>

#include "q7700sim/test_addresses.h"
#include "udp_socket.h"

namespace q7700sim::testing {

std::string loopbackAddress(int index) {
  if (index < 0 || index > 253) throw std::out_of_range("loopbackAddress: index 0..253");
  // From 127.0.0.1 up: Wine binds a datagram socket on any other loopback
  // address to every address, so that a simulated MM on it would answer from
  // 127.0.0.1. Test programs therefore run one at a time on Windows
  // (cmake/Windows.cmake), and those with a second MM are listed in
  // cmake/windows/excluded_tests.cmake.
  return "127.0.0." + std::to_string(index + 1);
}

bool privateNetworkAvailable() {
  const char* flag = std::getenv("Q7700_TEST_NETNS");
  if (flag == nullptr || std::string(flag) != "1") return false;
  // Only trust the flag when 10.10.10.x really is local here.
  try {
    const UdpSocket probe("10.10.10.254", 0);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace q7700sim::testing
