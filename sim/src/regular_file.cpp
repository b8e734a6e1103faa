#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace q7700sim {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close (a full disk on some file systems) is seen.
  int release() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

[[noreturn]] void failWithErrno(int error) { throw FileProblem(std::strerror(error), error); }

// Opens path with flags; O_NONBLOCK keeps a pipe without a partner from
// blocking the open. Refuses anything but a regular file.
Fd openRegular(const std::string& path, int flags, mode_t mode = 0) {
  Fd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
  if (fd.get() < 0) {
    // Opening a directory for writing fails with EISDIR; say it as for reading.
    if (errno == EISDIR) throw FileProblem("is a directory, not a file", EISDIR);
    failWithErrno(errno);
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) failWithErrno(errno);
  if (S_ISDIR(st.st_mode)) throw FileProblem("is a directory, not a file", EISDIR);
  if (!S_ISREG(st.st_mode)) throw FileProblem("is a device, pipe or socket, not a regular file", 0);
  return fd;
}

}  // namespace

std::string readRegularFile(const std::string& path, std::size_t maxBytes) {
  Fd fd = openRegular(path, O_RDONLY);
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failWithErrno(errno);
    }
    if (got == 0) return content;
    if (content.size() + static_cast<std::size_t>(got) > maxBytes)
      throw FileProblem("is larger than " + std::to_string(maxBytes) + " bytes", EFBIG);
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

void writeRegularFile(const std::string& path, std::span<const std::uint8_t> bytes, bool create) {
  Fd fd = openRegular(path, O_WRONLY | (create ? O_CREAT : 0), 0644);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      failWithErrno(errno);
    }
    if (put == 0) throw FileProblem("took no bytes", EIO);
    done += static_cast<std::size_t>(put);
  }
  if (fd.release() != 0) failWithErrno(errno);
}

void checkWritable(const std::string& path) { (void)openRegular(path, O_WRONLY); }

}  // namespace q7700sim
