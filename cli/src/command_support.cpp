#include <cstdio>
#include <iostream>

#include "command_family.h"

namespace q77cli {

void addAddress(CLI::App& command, std::string& address) {
  command.add_option("ADDRESS", address, "the MM's IPv4 address")->required()->check(CLI::ValidIPV4);
}

void addIomPort(CLI::App& command, int& port) {
  command.add_option("PORT", port, "IOM port 0..15")->required()->check(CLI::Range(0, 15));
}

void addOnOff(CLI::App& command, bool& on) {
  command.add_option("STATE", on, "on or off")
      ->required()
      ->transform(CLI::CheckedTransformer(std::map<std::string, bool>{{"on", true}, {"off", false}}));
}

Target targetOf(const std::string& address, const Globals& globals) {
  Target target;
  target.address = address;
  target.timeoutMs = globals.timeoutMs;
  target.retries = globals.retries;
  target.resetFirst = globals.resetFirst;
  target.pcapPath = globals.pcapPath;
  return target;
}

void print(const Globals& globals, const std::string& text, const JsonObject& json) {
  std::cout << (globals.json ? json.str() + "\n" : text) << std::flush;
}

std::uint8_t parseByte(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(digits, &used, hex ? 16 : 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (digits.empty() || used != digits.size() || digits[0] == '-' || digits[0] == '+' || value > 0xFF)
    throw CLI::ValidationError("byte", "'" + text + "' is not a byte (0..255, or 0x00..0xFF)");
  return static_cast<std::uint8_t>(value);
}

CLI::Validator byteValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        try {
          parseByte(text);
          return {};
        } catch (const CLI::ValidationError& e) {
          return "'" + text + "' is not a byte (0..255, or 0x00..0xFF)";
        }
      },
      "BYTE");
}

std::vector<std::uint8_t> parseBytes(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& t : texts) bytes.push_back(parseByte(t));
  return bytes;
}

std::string modulePlace(const Connection& connection, std::uint8_t port) {
  std::string place = connection.target().address + " port " + std::to_string(port);
  if (connection.model(port) != Q77_MODEL_NONE) place += " (" + std::to_string(connection.model(port)) + ")";
  return place;
}

}  // namespace q77cli
