// What the bridge tells other consumers about its channels: a retained list
// per MM (.../channels) with each channel's type and unit, and, when asked
// for, Home Assistant's MQTT discovery config topics.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "payloads.h"

namespace q77bridge {

struct ChannelInfo {
  std::string topic;
  int port = 0;
  int model = 0;
  std::string channel;  // "ain0"
  std::string type;     // "K", "relay", ...
  std::string unit;
  std::optional<WriteKind> writable;  // allowed by the configuration
};

std::string channelsPayload(Clock::time_point t, const MmConfig& mm, const std::vector<ChannelInfo>& channels);

// (config topic, payload) for every channel: switches for allowed outputs
// and relays, numbers for allowed analog outputs, sensors and binary sensors
// for the rest. Availability follows the MM's health.
std::vector<std::pair<std::string, std::string>> discoveryMessages(const BridgeConfig& bridge, const MmConfig& mm,
                                                                   const std::string& statusTopic,
                                                                   const std::vector<ChannelInfo>& channels);

}  // namespace q77bridge
