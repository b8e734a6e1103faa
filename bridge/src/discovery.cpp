#include "discovery.h"

#include <cctype>

#include "q7700.h"

namespace q77bridge {
namespace {

// An id Home Assistant takes: letters, digits and '_'.
std::string identifier(const std::string& text) {
  std::string out;
  for (char ch : text) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return out;
}

std::string deviceClass(const std::string& unit) {
  if (unit == "°C" || unit == "°F") return "temperature";
  if (unit == "V") return "voltage";
  return "";
}

}  // namespace

std::string channelsPayload(Clock::time_point t, const MmConfig& mm, const std::vector<ChannelInfo>& channels) {
  nlohmann::json j;
  j["t"] = isoTime(t);
  j["address"] = mm.address;
  if (!mm.name.empty()) j["name"] = mm.name;
  nlohmann::json list = nlohmann::json::array();
  for (const ChannelInfo& c : channels) {
    nlohmann::json e{{"topic", c.topic}, {"port", c.port}, {"model", c.model}, {"channel", c.channel},
                     {"type", c.type},   {"unit", c.unit}};
    e["writable"] = c.writable ? nlohmann::json(std::string(kindName(*c.writable))) : nlohmann::json(nullptr);
    list.push_back(e);
  }
  j["channels"] = list;
  return j.dump();
}

std::vector<std::pair<std::string, std::string>> discoveryMessages(const BridgeConfig& bridge, const MmConfig& mm,
                                                                   const std::string& statusTopic,
                                                                   const std::vector<ChannelInfo>& channels) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string node = identifier("q7700_" + bridge.site + "_" + mm.topicName());
  const nlohmann::json device{{"identifiers", nlohmann::json::array({node})},
                              {"name", "7700 " + mm.topicName()},
                              {"model", "7705 main module"},
                              {"sw_version", Q77_VERSION_STRING}};
  for (const ChannelInfo& c : channels) {
    const std::string object = identifier(std::to_string(c.port) + "_" + std::to_string(c.model) + "_" + c.channel);
    const bool digital = c.type == "digital input" || c.type == "digital output" || c.type == "relay";
    std::string component = digital ? "binary_sensor" : "sensor";
    nlohmann::json j;
    j["name"] = c.topic.substr(c.topic.rfind('/') + 1) == c.channel ? std::to_string(c.port) + " " + c.channel
                                                                      : c.topic.substr(c.topic.rfind('/') + 1);
    j["unique_id"] = node + "_" + object;
    j["object_id"] = node + "_" + object;
    j["state_topic"] = c.topic;
    j["availability_topic"] = statusTopic;
    j["availability_template"] = "{{ 'online' if value_json.online else 'offline' }}";
    j["device"] = device;
    if (c.writable && (*c.writable == WriteKind::Relay || *c.writable == WriteKind::DigitalOutput)) {
      component = "switch";
      j["command_topic"] = c.topic + "/set";
      j["payload_on"] = "1";
      j["payload_off"] = "0";
      j["state_on"] = "1";
      j["state_off"] = "0";
      j["value_template"] = "{{ value_json.v }}";
    } else if (c.writable && *c.writable == WriteKind::AnalogOutput) {
      component = "number";
      j["command_topic"] = c.topic + "/set";
      j["min"] = -10;
      j["max"] = 10;
      j["step"] = 0.001;
      j["value_template"] = "{{ value_json.v }}";
    } else if (digital) {
      j["payload_on"] = "1";
      j["payload_off"] = "0";
      j["value_template"] = "{{ value_json.v }}";
    } else {
      j["value_template"] = "{{ value_json.v }}";
      j["state_class"] = "measurement";
    }
    if (!c.unit.empty() && c.unit != "count" && !digital) j["unit_of_measurement"] = c.unit;
    if (const std::string dc = deviceClass(c.unit); !dc.empty() && !digital) j["device_class"] = dc;
    out.emplace_back(bridge.discoveryPrefix + "/" + component + "/" + node + "/" + object + "/config", j.dump());
  }
  return out;
}

}  // namespace q77bridge
