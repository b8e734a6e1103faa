#include "payloads.h"

#include <cstdio>
#include <ctime>

#include "q7700.h"

namespace q77bridge {
namespace {

std::string firmwareText(std::uint16_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%02u", version >> 8, version & 0xFFu);
  return text;
}

}  // namespace

std::string isoTime(Clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(us / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(us % 1000000));
  return text;
}

std::optional<Clock::time_point> parseIsoTime(const std::string& text) {
  std::tm utc{};
  int micros = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                  &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &micros) != 7)
    return std::nullopt;
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return Clock::from_time_t(timegm(&utc)) + std::chrono::microseconds(micros);
}

std::string valuePayload(Clock::time_point t, const ChannelValue& channel, std::uint32_t status) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  if (!channel.value) {
    j["v"] = nullptr;
  } else if (channel.integral) {
    j["v"] = static_cast<long long>(*channel.value);
  } else {
    j["v"] = *channel.value;
  }
  j["u"] = channel.unit;
  j["status"] = status;
  return j.dump();
}

std::string healthPayload(Clock::time_point t, const Health& h) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  j["online"] = h.online;
  j["bridge"] = h.bridge;
  if (!h.reason.empty()) j["reason"] = h.reason;
  j["firmware"] = h.firmware ? nlohmann::json(firmwareText(*h.firmware)) : nlohmann::json(nullptr);
  nlohmann::json map = nlohmann::json::array();
  for (const MapEntry& e : h.ioms) {
    nlohmann::json m{{"port", e.port}, {"model", e.model}, {"firmware", firmwareText(e.firmware)}};
    if (!e.calibration.empty()) m["calibration"] = e.calibration;
    map.push_back(m);
  }
  j["ioms"] = map;
  j["stats"] = {{"sent", h.stats[0]}, {"received", h.stats[1]}, {"retries", h.stats[2]}};
  j["rtt_ms"] = h.rttMs ? nlohmann::json(*h.rttMs) : nlohmann::json(nullptr);
  j["status"] = h.status;
  j["text"] = Q77_StatusText(h.status);
  return j.dump();
}

std::string resultPayload(Clock::time_point t, const Command& command, const WriteResult& result) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  if (!command.id.is_null()) j["id"] = command.id;
  j["status"] = result.status;
  j["text"] = Q77_StatusText(result.status);
  if (result.comStatus) j["com_status"] = *result.comStatus;
  return j.dump();
}

std::string rejectionPayload(Clock::time_point t, const Rejection& rejection) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  if (!rejection.id.is_null()) j["id"] = rejection.id;
  j["status"] = nullptr;  // nothing reached the library
  j["error"] = rejection.reason;
  j["text"] = rejection.text;
  return j.dump();
}

std::string bridgePayload(Clock::time_point t, bool online, const std::vector<std::string>& mms) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  j["online"] = online;
  j["mms"] = mms;
  j["version"] = Q77_DriverVersion();
  return j.dump();
}

}  // namespace q77bridge
