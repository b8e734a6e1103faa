#include "command.h"

#include <cctype>
#include <cmath>

#include "q7700.h"
#include "transaction.h"

namespace q77bridge {
namespace {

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

// Whether the JSON text nests arrays and objects deeper than limit; strings
// are skipped, so brackets inside them do not count.
bool nestsDeeper(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (inString) {
      if (ch == '\\') ++i;
      else if (ch == '"') inString = false;
    } else if (ch == '"') {
      inString = true;
    } else if (ch == '{' || ch == '[') {
      if (++depth > limit) return true;
    } else if (ch == '}' || ch == ']') {
      --depth;
    }
  }
  return false;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A plain word for an output's state: ON/OFF, true/false, 1/0 in any case.
std::optional<bool> stateWord(std::string_view word) {
  std::string lower;
  for (char ch : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower == "on" || lower == "true" || lower == "1") return true;
  if (lower == "off" || lower == "false" || lower == "0") return false;
  return std::nullopt;
}

// A command's id: echoed only when it is a short text or a number.
bool usableId(const nlohmann::json& id) {
  if (id.is_string()) return id.get_ref<const std::string&>().size() <= kMaxId;
  if (id.is_number_float()) return std::isfinite(id.get<double>());
  return id.is_number();
}

}  // namespace

std::optional<std::pair<WriteKind, int>> writableChannel(int model, std::string_view channel) {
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

std::variant<Command, Rejection> parseCommand(const SetTopic& topic, std::string_view payload) {
  Command c;
  c.mm = topic.mm;
  c.resultTopic = topic.resultTopic;
  const auto malformed = [&](std::string text) { return Rejection{"malformed", std::move(text), c.id}; };
  const auto outOfRange = [&](std::string text) { return Rejection{"out of range", std::move(text), c.id}; };
  if (payload.size() > kMaxPayload)
    return malformed("the payload is larger than " + std::to_string(kMaxPayload) + " bytes");

  const std::string_view text = trimmed(payload);
  nlohmann::json doc;
  // A COM port takes anything but a JSON object as the bytes to send, as they are.
  const bool comText = topic.comPort > 0 && (text.empty() || text.front() != '{');
  const bool json = !comText && !text.empty() && (text.front() == '{' || text.front() == '[' || text.front() == '"' ||
                                      text.front() == '-' || std::isdigit(static_cast<unsigned char>(text.front())) ||
                                      text == "true" || text == "false" || text == "null");
  if (json) {
    if (nestsDeeper(text, kMaxDepth))
      return malformed("the payload nests deeper than " + std::to_string(kMaxDepth) + " levels");
    try {
      doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::out_of_range&) {
      return outOfRange("a number in the payload is beyond the range of a double");
    } catch (const nlohmann::json::exception&) {
      return malformed("the payload is neither JSON such as {\"v\": 1} nor a plain value such as ON, 1 or 2.5");
    }
  } else {
    doc = std::string(comText ? payload : text);  // a plain word, taken as the value (or the COM text)
  }
  if (doc.is_object() && doc.contains("id")) {
    if (!usableId(doc["id"]))
      return malformed("\"id\" is a text of at most " + std::to_string(kMaxId) + " bytes or a number");
    c.id = doc["id"];
  }

  if (topic.comPort > 0) {
    c.kind = WriteKind::ComSend;
    c.port = topic.comPort;
    if (!doc.is_object()) {
      if (!doc.is_string()) return malformed("a COM command is {\"data\": \"text\"}, {\"hex\": \"0D 0A\"} or plain text");
      c.bytes = doc.get<std::string>();
    } else {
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
    }
    if (c.bytes.size() > Q77_COM_MAX_SEND)
      return outOfRange("a COM command carries at most " + std::to_string(Q77_COM_MAX_SEND) + " bytes");
    return c;
  }

  c.port = topic.port;
  c.model = topic.model;
  const auto target = writableChannel(topic.model, topic.channel);
  if (!target) return malformed(topic.channel + " of a " + std::to_string(topic.model) + " is not writable");
  c.kind = target->first;
  c.channel = target->second;
  if (doc.is_object() && !doc.contains("v")) return malformed("the payload has no \"v\"");
  const nlohmann::json& v = doc.is_object() ? doc["v"] : doc;
  switch (c.kind) {
    case WriteKind::DigitalOutput:
    case WriteKind::Relay: {
      std::optional<bool> state;
      if (v.is_boolean()) state = v.get<bool>();
      else if (v.is_string()) state = stateWord(v.get<std::string>());
      else if (v.is_number_integer() && (v.get<long long>() == 0 || v.get<long long>() == 1)) state = v.get<long long>() == 1;
      else if (v.is_number()) return outOfRange("an output is switched with 0 or 1, not " + v.dump());
      if (!state) return malformed("an output is switched with 0/1, false/true or OFF/ON");
      c.value = *state ? 1 : 0;
      break;
    }
    case WriteKind::AnalogOutput: {
      double volts = 0;
      if (v.is_number()) {
        volts = v.get<double>();
      } else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::size_t used = 0;
        try {
          volts = std::stod(s, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != s.size()) return malformed("an analog output takes a number of volts");
      } else {
        return malformed("an analog output takes a number of volts");
      }
      if (!std::isfinite(volts) || std::fabs(volts) > 10.0)
        return outOfRange("an analog output takes -10 to 10 V, not " + nlohmann::json(volts).dump());
      c.value = volts;
      break;
    }
    case WriteKind::CounterPreset:
      if (v.is_number_unsigned() && v.get<unsigned long long>() <= 0xFFFFFFFFull) {
        c.value = static_cast<double>(v.get<unsigned long long>());
      } else if (v.is_number()) {
        return outOfRange("a counter preset is a whole number 0 to 4294967295, not " + v.dump());
      } else {
        return malformed("a counter preset takes a whole number 0 to 4294967295");
      }
      break;
    case WriteKind::ComSend:
      break;
  }
  return c;
}

}  // namespace q77bridge
