#include "module_eeprom.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "numbers.h"
#include "regular_file.h"

namespace q7700sim {

namespace {

std::atomic<EepromLogSink> logSink{nullptr};

void logLine(const std::string& line) {
  if (EepromLogSink sink = logSink.load()) {
    sink(line);
    return;
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

void setEepromLogSink(EepromLogSink sink) { logSink = sink; }

ModuleEeprom::Image ModuleEeprom::erased() {
  Image image;
  image.fill(0xFF);
  return image;
}

void ModuleEeprom::persistTo(const std::string& path) {
  const auto refuse = [&](const std::string& why) {
    throw std::invalid_argument("EEPROM file '" + path + "' " + why);
  };
  if (path.empty()) refuse("is no file name");
  std::string data;
  try {
    data = readRegularFile(path, kSize);
  } catch (const FileProblem& e) {
    if (e.error() != ENOENT) refuse(e.what());
    // A new part: the file starts with the present content.
    try {
      writeRegularFile(path, bytes_, true);
    } catch (const FileProblem& c) {
      refuse(std::string("cannot be created: ") + c.what());
    }
    path_ = path;
    return;
  }
  if (data.size() != kSize)
    refuse("holds " + std::to_string(data.size()) + " bytes, not " + std::to_string(kSize));
  try {
    checkWritable(path);
  } catch (const FileProblem& e) {
    refuse(std::string("cannot be written: ") + e.what());
  }
  for (std::size_t i = 0; i < kSize; ++i) bytes_[i] = static_cast<std::uint8_t>(data[i]);
  path_ = path;
}

std::optional<OpcodeShape> ModuleEeprom::shape(std::uint8_t opcode) {
  if (opcode == kRead) return OpcodeShape{.argBytes = 1, .responseBytes = 1};
  if (opcode == kWrite) return OpcodeShape{.argBytes = 2, .responseBytes = 0};
  return std::nullopt;
}

bool ModuleEeprom::execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out) {
  if (opcode == kRead) {
    out.push_back(bytes_[args[0]]);
    return true;
  }
  if (opcode == kWrite) {
    if (const std::optional<std::string> failure = write(args[0], args[1])) logLine("q7700-sim: " + *failure);
    return true;
  }
  return false;
}

std::optional<std::string> ModuleEeprom::write(std::uint8_t address, std::uint8_t value) {
  Image next = bytes_;
  next[address] = value;
  if (std::optional<std::string> failure = save(next))
    return "EEPROM byte " + hexByte(address) + " not written (it keeps " + hexByte(bytes_[address]) +
           "): " + *failure;
  bytes_ = next;
  return std::nullopt;
}

std::optional<std::string> ModuleEeprom::replace(const Image& image) {
  if (std::optional<std::string> failure = save(image)) return "EEPROM not written: " + *failure;
  bytes_ = image;
  return std::nullopt;
}

std::optional<std::string> ModuleEeprom::save(const Image& image) const {
  if (path_.empty()) return std::nullopt;
  try {
    // Written in place, never truncated: a failure leaves the old content whole;
    // a file removed meanwhile is made again with the whole content.
    writeRegularFile(path_, image, true);
  } catch (const FileProblem& e) {
    return "cannot save the file '" + path_ + "': " + e.what();
  }
  return std::nullopt;
}

}  // namespace q7700sim
