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

std::string valuePayload(Clock::time_point t, const ChannelValue& channel, std::uint32_t status,
                         const std::string& text) {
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
  if (status != 0) j["text"] = text.empty() ? std::string(Q77_StatusText(status)) : text;
  return j.dump();
}

std::string staleValuePayload(Clock::time_point t, const ChannelValue& channel, std::uint32_t status,
                              const std::string& text) {
  ChannelValue none = channel;
  none.value.reset();
  return valuePayload(t, none, status, text);
}

std::string comStatusText(std::uint8_t comStatus) {
  std::string out;
  const auto add = [&](std::uint8_t bit, const char* name) {
    if ((comStatus & bit) == 0) return;
    if (!out.empty()) out += ", ";
    out += name;
  };
  add(Q77_COM_REJECTED, "REJ rejected");
  add(Q77_COM_OPEN, "OPN open");
  add(Q77_COM_OVERRUN, "OVR overrun");
  add(Q77_COM_PARITY, "PAR parity error");
  add(Q77_COM_FRAMING, "FRM framing error");
  if ((comStatus & Q77_COM_OPEN) == 0) out += out.empty() ? "closed" : ", closed";
  return out;
}

std::string comReceivedPayload(Clock::time_point t, const std::string& bytes, std::uint8_t comStatus) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex, text;
  for (unsigned char b : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += digits[b >> 4];
    hex += digits[b & 0xF];
    // The text shows printable ASCII, tab, CR and LF; anything else as "." (the hex has it all).
    text += (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n' ? static_cast<char>(b) : '.';
  }
  nlohmann::json j;
  j["t"] = isoTime(t);
  j["text"] = text;
  j["hex"] = hex;
  j["com_status"] = comStatus;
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
    if (!e.problem.empty()) m["problem"] = e.problem;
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
  j["ok"] = result.status == 0;
  if (result.comStatus) {
    j["com_status"] = *result.comStatus;
    // The MM answered, but the reject bit says the bytes were dropped.
    if ((*result.comStatus & Q77_COM_REJECTED) != 0) {
      j["ok"] = false;
      j["error"] = "rejected";
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", *result.comStatus);
      j["text"] = std::string("the MM rejected the bytes, nothing was sent (COM status ") + code + ": " +
                  comStatusText(*result.comStatus) + ")";
    }
  }
  return j.dump();
}

std::string rejectionPayload(Clock::time_point t, const Rejection& rejection) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  if (!rejection.id.is_null()) j["id"] = rejection.id;
  j["status"] = nullptr;  // nothing reached the library
  j["ok"] = false;
  j["error"] = rejection.reason;
  j["text"] = rejection.text;
  return j.dump();
}

std::string bridgePayload(Clock::time_point t, bool online, const std::vector<std::string>& mms, bool will) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  j["online"] = online;
  // MQTT fixes a will's payload at connect time: its "t" is when the bridge
  // started, not when it died; the broker publishes it when the connection is lost.
  if (will) j["reason"] = "the bridge's connection to the broker was lost (its last will; t is its start)";
  j["mms"] = mms;
  j["version"] = Q77_DriverVersion();
  return j.dump();
}

}  // namespace q77bridge
