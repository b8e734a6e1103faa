// Reading and writing the files a rack names (rack files, EEPROM files)
// without surprises: only regular files, read up to a bound, so that a
// folder, a device such as /dev/zero or a pipe is refused with a reason
// instead of blocking, aborting or reading without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace q7700sim {

// Why a file could not be used; what() says it in words ("is a directory",
// "No such file or directory"), without the path.
class FileProblem : public std::runtime_error {
 public:
  FileProblem(const std::string& what, int error) : std::runtime_error(what), error_(error) {}
  int error() const { return error_; }  // the errno behind it, 0 when there is none

 private:
  int error_;
};

// The whole content of the regular file at path, at most maxBytes of it;
// throws FileProblem when path is no regular file, cannot be read, or holds more.
std::string readRegularFile(const std::string& path, std::size_t maxBytes);

// Writes bytes at the start of the existing regular file at path (or of a new
// one, mode 0644), never shortening it; throws FileProblem when that fails.
void writeRegularFile(const std::string& path, std::span<const std::uint8_t> bytes, bool create);

// Throws FileProblem unless the existing regular file at path can be opened for writing.
void checkWritable(const std::string& path);

}  // namespace q7700sim
