// Just enough JSON for --json: objects with members in insertion order,
// arrays of numbers or of already written values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace q77cli {

std::string jsonString(std::string_view text);
std::string jsonArray(const std::vector<std::string>& items);
std::string jsonBytes(const std::uint8_t* bytes, std::size_t count);

class JsonObject {
 public:
  template <typename Integer>
  requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>) JsonObject& add(std::string_view key,
                                                                                          Integer value) {
    return addRaw(key, std::to_string(value));
  }
  JsonObject& add(std::string_view key, double value);
  JsonObject& add(std::string_view key, bool value);
  JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
  JsonObject& add(std::string_view key, std::string_view text);
  JsonObject& add(std::string_view key, const std::string& text) { return add(key, std::string_view(text)); }
  // value is JSON text already: an object, an array or null.
  JsonObject& addRaw(std::string_view key, const std::string& value);
  std::string str() const { return "{" + members_ + "}"; }

 private:
  std::string members_;
};

}  // namespace q77cli
