// The JSON payloads the bridge publishes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "module_io.h"
#include "write.h"

namespace q77bridge {

using Clock = std::chrono::system_clock;

// "2026-12-22T09:30:00.123456Z": UTC with microseconds.
std::string isoTime(Clock::time_point t);
// The inverse of isoTime; empty for another text.
std::optional<Clock::time_point> parseIsoTime(const std::string& text);

// {"t": ..., "v": value or null, "u": unit, "status": code}, and "text" when
// the status is not 0: the library's text, or the bridge's own when it gives one.
std::string valuePayload(Clock::time_point t, const ChannelValue& channel, std::uint32_t status,
                         const std::string& text = "");
// A value that is not published as good: "v" null, the status and why.
std::string staleValuePayload(Clock::time_point t, const ChannelValue& channel, std::uint32_t status,
                              const std::string& text);

// One port of the IOM map as the health shows it.
struct MapEntry {
  int port = 0;
  int model = 0;
  std::uint16_t firmware = 0;
  std::string calibration;  // the 7746's: saved, configured or none per channel
  std::string problem;      // why the bridge's configuration is not in the module
};

// What the health topic of an MM says.
struct Health {
  bool online = false;
  std::string bridge;                 // the client id of the bridge that publishes it
  std::string reason;                 // why it is offline
  std::optional<std::uint16_t> firmware;
  std::vector<MapEntry> ioms;
  std::array<std::uint32_t, 3> stats{};  // sent, received, retried datagrams
  std::optional<double> rttMs;
  std::uint32_t status = 0;  // the last scan's status
};
std::string healthPayload(Clock::time_point t, const Health& health);

std::string resultPayload(Clock::time_point t, const Command& command, const WriteResult& result);
// What a COM port received: {"t", "text", "hex", "com_status"}.
std::string comReceivedPayload(Clock::time_point t, const std::string& bytes, std::uint8_t comStatus);
// "REJ, OPN" and the like: the named bits of a COM status byte.
std::string comStatusText(std::uint8_t comStatus);
std::string rejectionPayload(Clock::time_point t, const Rejection& rejection);

// The bridge's own retained status, and its last will when online is false.
std::string bridgePayload(Clock::time_point t, bool online, const std::vector<std::string>& mms, bool will = false);

}  // namespace q77bridge
