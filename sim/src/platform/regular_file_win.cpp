// The rack's files on Windows: the same refusals as on POSIX (folders and
// anything but a regular file), through the standard library's streams.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "regular_file.h"

namespace q7700sim {

namespace {

// Refuses what is there but no regular file; a missing path is left to the open.
void refuseNonRegular(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return;
  if (std::filesystem::is_directory(status)) throw FileProblem("is a directory, not a file", EISDIR);
  if (!std::filesystem::is_regular_file(status))
    throw FileProblem("is a device, pipe or socket, not a regular file", 0);
}

}  // namespace

std::string readRegularFile(const std::string& path, std::size_t maxBytes) {
  refuseNonRegular(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileProblem("No such file or cannot be read", ENOENT);
  std::string content;
  char buffer[4096];
  while (in) {
    in.read(buffer, sizeof buffer);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (content.size() + got > maxBytes)
      throw FileProblem("is larger than " + std::to_string(maxBytes) + " bytes", EFBIG);
    content.append(buffer, got);
  }
  if (in.bad()) throw FileProblem("could not be read", EIO);
  return content;
}

void writeRegularFile(const std::string& path, std::span<const std::uint8_t> bytes, bool create) {
  refuseNonRegular(path);
  if (create && !std::filesystem::exists(path)) {
    std::ofstream made(path, std::ios::binary);
    if (!made) throw FileProblem("cannot be created", EACCES);
  }
  // in|out opens an existing file without shortening it.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) throw FileProblem("cannot be opened for writing", EACCES);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) throw FileProblem("could not be written", EIO);
}

void checkWritable(const std::string& path) {
  refuseNonRegular(path);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) throw FileProblem("cannot be opened for writing", EACCES);
}

}  // namespace q7700sim
