#include "module_eeprom.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace q7700sim {

ModuleEeprom::Image ModuleEeprom::erased() {
  Image image;
  image.fill(0xFF);
  return image;
}

void ModuleEeprom::persistTo(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (data.size() != kSize)
      throw std::invalid_argument("EEPROM file '" + path + "' holds " + std::to_string(data.size()) +
                                  " bytes, not " + std::to_string(kSize));
    for (std::size_t i = 0; i < kSize; ++i) bytes_[i] = static_cast<std::uint8_t>(data[i]);
    path_ = path;
    return;
  }
  path_ = path;
  save();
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
    write(args[0], args[1]);
    return true;
  }
  return false;
}

void ModuleEeprom::write(std::uint8_t address, std::uint8_t value) {
  bytes_[address] = value;
  if (!path_.empty()) save();
}

void ModuleEeprom::save() const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(kSize));
  if (!out) throw std::invalid_argument("cannot write the EEPROM file '" + path_ + "'");
}

}  // namespace q7700sim
