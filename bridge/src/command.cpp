#include "command.h"

#include <cmath>

#include "q7700.h"
#include "transaction.h"

namespace q77bridge {
namespace {

// The kind of write and channel a model's channel name means; empty for none.
std::optional<std::pair<WriteKind, int>> writable(int model, std::string_view channel) {
  int c = -1;
  switch (model) {
    case Q77_MODEL_7723: c = channelIndex(channel, "out", 48); break;
    case Q77_MODEL_7727: c = channelIndex(channel, "out", 8); break;
    case Q77_MODEL_7729: c = channelIndex(channel, "out", 16); break;
    case Q77_MODEL_7785:
      if ((c = channelIndex(channel, "relay", 8)) >= 0) return std::pair{WriteKind::Relay, c};
      return std::nullopt;
    case Q77_MODEL_7741:
      if ((c = channelIndex(channel, "aout", 8)) >= 0) return std::pair{WriteKind::AnalogOutput, c};
      return std::nullopt;
    case Q77_MODEL_7762:
      if ((c = channelIndex(channel, "counts", 4)) >= 0) return std::pair{WriteKind::CounterPreset, c};
      return std::nullopt;
    case Q77_MODEL_7768:
      if ((c = channelIndex(channel, "counts", 1)) >= 0) return std::pair{WriteKind::CounterPreset, c};
      return std::nullopt;
    default:
      return std::nullopt;
  }
  if (c < 0) return std::nullopt;
  return std::pair{WriteKind::DigitalOutput, c};
}

// A hex text such as "48 65 0D0A" as bytes; empty optional when it is not one.
std::optional<std::string> hexBytes(const std::string& text) {
  std::string out;
  int high = -1;
  for (char ch : text) {
    if (ch == ' ') continue;
    int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

}  // namespace

std::variant<Command, Rejection> parseCommand(const SetTopic& topic, std::string_view payload) {
  const nlohmann::json doc = nlohmann::json::parse(payload, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return Rejection{"malformed", "the payload is not a JSON object such as {\"v\": 1}", nullptr};
  Command c;
  c.mm = topic.mm;
  c.resultTopic = topic.resultTopic;
  if (doc.contains("id")) c.id = doc["id"];
  const auto malformed = [&](std::string text) { return Rejection{"malformed", std::move(text), c.id}; };

  if (topic.comPort > 0) {
    c.kind = WriteKind::ComSend;
    c.port = topic.comPort;
    if (doc.contains("data") == doc.contains("hex"))
      return malformed("a COM command carries either \"data\" (text) or \"hex\" (bytes in hex)");
    const nlohmann::json& field = doc.contains("data") ? doc["data"] : doc["hex"];
    if (!field.is_string()) return malformed("\"data\" and \"hex\" are texts");
    if (doc.contains("data")) {
      c.bytes = field.get<std::string>();
    } else {
      const auto bytes = hexBytes(field.get<std::string>());
      if (!bytes) return malformed("\"hex\" is not an even number of hex digits");
      c.bytes = *bytes;
    }
    if (c.bytes.size() > Q77_COM_MAX_SEND)
      return malformed("a COM command carries at most " + std::to_string(Q77_COM_MAX_SEND) + " bytes");
    return c;
  }

  c.port = topic.port;
  c.model = topic.model;
  const auto target = writable(topic.model, topic.channel);
  if (!target) return malformed(topic.channel + " of a " + std::to_string(topic.model) + " is not writable");
  c.kind = target->first;
  c.channel = target->second;
  if (!doc.contains("v")) return malformed("the payload has no \"v\"");
  const nlohmann::json& v = doc["v"];
  switch (c.kind) {
    case WriteKind::DigitalOutput:
    case WriteKind::Relay:
      if (v.is_boolean()) {
        c.value = v.get<bool>() ? 1 : 0;
      } else if (v.is_number_integer() && (v.get<long long>() == 0 || v.get<long long>() == 1)) {
        c.value = static_cast<double>(v.get<long long>());
      } else {
        return malformed("an output is switched with \"v\": 0, 1, false or true");
      }
      break;
    case WriteKind::AnalogOutput:
      if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 10.0)
        return malformed("an analog output takes \"v\" in volts, -10 to 10");
      c.value = v.get<double>();
      break;
    case WriteKind::CounterPreset:
      if (!v.is_number_unsigned() || v.get<unsigned long long>() > 0xFFFFFFFFull)
        return malformed("a counter preset takes \"v\" as a whole number 0 to 4294967295");
      c.value = static_cast<double>(v.get<unsigned long long>());
      break;
    case WriteKind::ComSend:
      break;
  }
  return c;
}

}  // namespace q77bridge
