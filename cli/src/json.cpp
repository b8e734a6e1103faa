#include "json.h"

#include <cmath>
#include <cstdio>

namespace q77cli {

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string jsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

std::string jsonBytes(const std::uint8_t* bytes, std::size_t count) {
  std::vector<std::string> items;
  for (std::size_t i = 0; i < count; ++i) items.push_back(std::to_string(bytes[i]));
  return jsonArray(items);
}

JsonObject& JsonObject::addRaw(std::string_view key, const std::string& value) {
  if (!members_.empty()) members_ += ",";
  members_ += jsonString(key) + ":" + value;
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, double value) {
  if (!std::isfinite(value)) return addRaw(key, "null");
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return addRaw(key, text);
}

JsonObject& JsonObject::add(std::string_view key, bool value) { return addRaw(key, value ? "true" : "false"); }

JsonObject& JsonObject::add(std::string_view key, std::string_view text) { return addRaw(key, jsonString(text)); }

}  // namespace q77cli
