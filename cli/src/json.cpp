#include "json.h"

#include <cmath>

namespace q77cli {

std::string jsonArray(const std::vector<std::string>& items) {
  Json array = Json::array();
  for (const std::string& item : items) array.push_back(Json::parse(item));
  return array.dump(-1, ' ', false, Json::error_handler_t::replace);
}

JsonObject& JsonObject::add(std::string_view key, double value) {
  if (!std::isfinite(value)) return addJson(key, nullptr);
  return addJson(key, value);
}

JsonObject& JsonObject::add(std::string_view key, bool value) { return addJson(key, value); }

JsonObject& JsonObject::add(std::string_view key, std::string_view text) {
  return addJson(key, Json(std::string(text)));
}

JsonObject& JsonObject::addRaw(std::string_view key, const std::string& value) {
  return addJson(key, Json::parse(value));
}

JsonObject& JsonObject::addJson(std::string_view key, Json value) {
  value_[std::string(key)] = std::move(value);
  return *this;
}

}  // namespace q77cli
