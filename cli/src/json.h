// --json output through nlohmann/json: objects keep their members in
// insertion order, doubles keep full precision, keys are snake_case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace q77cli {

using Json = nlohmann::ordered_json;

// An array of values that are JSON text already.
std::string jsonArray(const std::vector<std::string>& items);

class JsonObject {
 public:
  template <typename Integer>
  requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>) JsonObject& add(std::string_view key,
                                                                                          Integer value) {
    value_[std::string(key)] = value;
    return *this;
  }
  // NaN and the infinities, which JSON has no words for, become null.
  JsonObject& add(std::string_view key, double value);
  JsonObject& add(std::string_view key, bool value);
  JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
  JsonObject& add(std::string_view key, std::string_view text);
  JsonObject& add(std::string_view key, const std::string& text) { return add(key, std::string_view(text)); }
  // value is JSON text already: an object, an array or null.
  JsonObject& addRaw(std::string_view key, const std::string& value);
  JsonObject& addJson(std::string_view key, Json value);
  bool empty() const { return value_.empty(); }
  const Json& json() const { return value_; }
  std::string str() const { return value_.dump(-1, ' ', false, Json::error_handler_t::replace); }

 private:
  Json value_ = Json::object();
};

}  // namespace q77cli
