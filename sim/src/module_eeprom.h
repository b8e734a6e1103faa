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

  // Backs the EEPROM by a file: an existing file of 256 bytes replaces the
  // content, any other existing file throws std::invalid_argument; a missing
  // file is created with the present content. Every write saves the file.
  void persistTo(const std::string& path);

  // The shapes of 0x0D and 0x0E; nullopt for any other opcode.
  static std::optional<OpcodeShape> shape(std::uint8_t opcode);
  // Runs 0x0D or 0x0E; returns false for another opcode.
  bool execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out);

  std::uint8_t at(std::uint8_t address) const { return bytes_[address]; }
  void write(std::uint8_t address, std::uint8_t value);
  const Image& bytes() const { return bytes_; }
  const std::string& file() const { return path_; }

 private:
  void save() const;

  Image bytes_;
  std::string path_;
};

}  // namespace q7700sim
