// The 256-byte calibration EEPROM of a 7741 or 7746: read with opcode 0x0D
// (address, answered by one byte) and written with 0x0E (address, value,
// answered by the frame's header and status alone). Optionally backed by a
// file, so that what a host wrote survives a restart of the simulator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device_types.h"

namespace q7700sim {

class ModuleEeprom {
 public:
  static constexpr std::size_t kSize = 256;
  static constexpr std::uint8_t kRead = 0x0D;
  static constexpr std::uint8_t kWrite = 0x0E;
  using Image = std::array<std::uint8_t, kSize>;

  // Starts from image; all 0xFF is an erased part.
  explicit ModuleEeprom(const Image& image) : bytes_(image) {}
  static Image erased();

  // Backs the EEPROM by a file: an existing regular file of 256 bytes that
  // can be written replaces the content; a missing one is created with the
  // present content. Throws std::invalid_argument naming the file and the
  // reason for anything else (a folder, a device, another size, no access).
  void persistTo(const std::string& path);

  // The shapes of 0x0D and 0x0E; nullopt for any other opcode.
  static std::optional<OpcodeShape> shape(std::uint8_t opcode);
  // Runs 0x0D or 0x0E; returns false for another opcode. A write whose file
  // cannot be saved is logged and does not take, as on a failing part.
  bool execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out);

  std::uint8_t at(std::uint8_t address) const { return bytes_[address]; }
  // Writes one byte and saves the file. When the file cannot be saved the
  // byte keeps its old value and the reason is returned; nullopt on success.
  std::optional<std::string> write(std::uint8_t address, std::uint8_t value);
  // The whole content at once, saved once; the reason when it could not be.
  std::optional<std::string> replace(const Image& image);
  const Image& bytes() const { return bytes_; }
  const std::string& file() const { return path_; }

 private:
  std::optional<std::string> save(const Image& image) const;

  Image bytes_;
  std::string path_;
};

// A failed write while serving goes to standard error as one line; tests
// may replace the sink to see it. Thread-safe.
using EepromLogSink = void (*)(const std::string& line);
void setEepromLogSink(EepromLogSink sink);  // null: standard error again

}  // namespace q7700sim
