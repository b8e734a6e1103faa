/*
 * Carries a COM port's bytes over a pseudo-terminal. transmit() writes to the master side without
 * blocking, while one reader thread polls the same descriptor and hands incoming bytes to the
 * listener. When the terminal is full, transmit() sets waitingToWrite_ and wakes the reader
 * through an eventfd; the reader then waits for room and calls lineWritable(). The destructor uses
 * the same eventfd to stop the reader, and closes the descriptors only after joining it.
 */
#include "com_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace q7700sim {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string("cannot make a pseudo-terminal: ") + what + ": " + std::strerror(errno));
}

}  // namespace

PtyFarEnd::PtyFarEnd(ComLineListener& listener) : listener_(listener) {
  try {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) fail("posix_openpt");
    // Non-blocking, so that transmit() returns a short count instead of stalling its caller when
    // the terminal is full.
    if (::fcntl(master_, F_SETFL, O_NONBLOCK) != 0 || ::fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) fail("fcntl");
    if (::grantpt(master_) != 0) fail("grantpt");
    if (::unlockpt(master_) != 0) fail("unlockpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname");
    path_ = name;
    heldTerminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (heldTerminal_ < 0) fail("open");
    // Raw: no echo back to the port, no line editing, no CR/LF rewriting,
    // until a terminal program sets its own mode.
    termios mode{};
    if (::tcgetattr(heldTerminal_, &mode) != 0) fail("tcgetattr");
    ::cfmakeraw(&mode);
    if (::tcsetattr(heldTerminal_, TCSANOW, &mode) != 0) fail("tcsetattr");
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) fail("eventfd");
    // Started last: run() polls master_ and wake_, and an earlier failure leaves no thread to
    // join.
    reader_ = std::thread([this] { run(); });
  } catch (...) {
    closeAll();
    throw;
  }
}

PtyFarEnd::~PtyFarEnd() {
  stop_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  reader_.join();
  closeAll();
}

void PtyFarEnd::closeAll() {
  for (int* fd : {&master_, &heldTerminal_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::size_t PtyFarEnd::transmit(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>&) {
  if (bytes.empty()) return 0;
  const ssize_t n = ::write(master_, bytes.data(), bytes.size());
  // A failed write counts as nothing taken; with 600 of 1000 bytes accepted the result is 600, and
  // the other 400 are left to the caller.
  const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (taken < bytes.size()) {
    // The pseudo-terminal is full: the reader watches for room.
    waitingToWrite_ = true;
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }
  return taken;
}

void PtyFarEnd::run() {
  std::uint8_t buffer[512];
  while (!stop_) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (waitingToWrite_) fds[0].events |= POLLOUT;
    const int ready = ::poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t drained;
      (void)!::read(wake_, &drained, sizeof drained);
    }
    if (stop_) break;
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLIN)) {
      // Should not happen while we hold the terminal side; never spin on it.
      pollfd wakeOnly{wake_, POLLIN, 0};
      ::poll(&wakeOnly, 1, 100);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) listener_.lineReceived(this, std::span(buffer, static_cast<std::size_t>(n)));
    }
    // Clears the flag before the callback, so a transmit() made from it can set the flag again.
    if ((fds[0].revents & POLLOUT) && waitingToWrite_.exchange(false)) listener_.lineWritable(this);
  }
}

}  // namespace q7700sim
