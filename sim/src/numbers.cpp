#include "numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace q7700sim {

std::optional<long long> parseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const bool negative = text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  const std::string body = hex ? digits.substr(2) : digits;
  if (body.empty() || body[0] == '-' || body[0] == '+' || body[0] == ' ') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(body.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return negative ? -v : v;
}

std::optional<std::uint16_t> parseFirmware(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) {
    const std::optional<long long> v = parseInteger(text);
    if (!v || *v < 0 || *v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*v);
  }
  const std::string minorText = text.substr(dot + 1);
  if (minorText.size() != 2) return std::nullopt;
  const std::optional<long long> major = parseInteger(text.substr(0, dot));
  const std::optional<long long> minor = parseInteger(minorText);
  if (!major || !minor || *major < 0 || *major > 255 || *minor < 0 || *minor > 99) return std::nullopt;
  return static_cast<std::uint16_t>(*major << 8 | *minor);
}

std::string hexByte(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", value & 0xFFu);
  return buf;
}

std::string hexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (std::uint8_t b : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += (s.empty() ? "" : " ") + std::string(buf);
  }
  return s;
}

std::string versionText(std::uint16_t version) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%02u", version >> 8u, version & 0xFFu);
  return buf;
}

}  // namespace q7700sim
