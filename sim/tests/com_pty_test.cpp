// A COM port whose far side is a pseudo-terminal: the test plays the terminal
// program, opening the pty's path and typing into it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "com_port.h"

namespace q7700sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ComPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      port.setFarSide(ComFarSide::pty);
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << "no pseudo-terminal on this system: " << e.what();
    }
    ASSERT_EQ(port.farSide(), ComFarSide::pty);
    ASSERT_EQ(port.ptyPath().rfind("/dev/pts/", 0), 0u) << port.ptyPath();
    terminal = ::open(port.ptyPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    Bytes answer;
    port.handle(Bytes{0x04}, answer);
    ASSERT_EQ(answer, Bytes{0x01});
  }
  void TearDown() override {
    if (terminal >= 0) ::close(terminal);
  }

  // Waits (at most 2 s) until the port holds n received bytes.
  bool waitForReceived(std::size_t n) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (port.state().rxCount < n) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Reads what the terminal side shows, until n bytes came or 2 s passed.
  std::string readTerminal(std::size_t n) {
    std::string got;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < n && std::chrono::steady_clock::now() < giveUp) {
      pollfd p{terminal, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t r = ::read(terminal, buffer, sizeof buffer);
      if (r > 0) got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }

  ComPort port{2};
  int terminal = -1;
};

TEST_F(ComPtyTest, TypedAtTheTerminalIsReceivedByThePort) {
  ASSERT_EQ(::write(terminal, "hi\r", 3), 3);
  ASSERT_TRUE(waitForReceived(3));
  Bytes answer;
  port.handle(Bytes{0x02, 0xDC, 0x05}, answer);
  EXPECT_EQ(answer, (Bytes{0x01, 'h', 'i', '\r'}));
}

TEST_F(ComPtyTest, SentByThePortShowsAtTheTerminal) {
  Bytes answer;
  port.handle(Bytes{0x01, 'x', 'y', 'z', '\r', '\n'}, answer);
  EXPECT_EQ(answer, Bytes{0x01});
  EXPECT_EQ(readTerminal(5), "xyz\r\n");
  // Nothing comes back: the terminal side does not echo.
  port.handle(Bytes{0x07}, answer);
  EXPECT_EQ(answer, (Bytes{0x01, 0x00, 0x00}));
}

TEST_F(ComPtyTest, ClosedPortDropsWhatTheTerminalTypes) {
  Bytes answer;
  port.handle(Bytes{0x05}, answer);
  ASSERT_EQ(::write(terminal, "dropped", 7), 7);
  // Once the reader has passed the bytes on (and the port dropped them), reopen.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (port.state().bytesArrived < 7 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(port.state().bytesArrived, 7u);
  port.handle(Bytes{0x04}, answer);
  ASSERT_EQ(::write(terminal, "kept", 4), 4);
  ASSERT_TRUE(waitForReceived(4));
  port.handle(Bytes{0x02, 0x00, 0x01}, answer);
  EXPECT_EQ(answer, (Bytes{0x01, 'k', 'e', 'p', 't'}));
}

TEST_F(ComPtyTest, LeavingPtyClosesThePseudoTerminal) {
  port.setFarSide(ComFarSide::loopback);
  EXPECT_EQ(port.ptyPath(), "");
  // The terminal sees the line hang up once the simulator lets go of it.
  pollfd p{terminal, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_TRUE(p.revents & (POLLHUP | POLLERR | POLLIN));
}

}  // namespace
}  // namespace q7700sim
