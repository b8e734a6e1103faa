// A write that arrived on a .../set topic, checked before anything is sent:
// the channel names a writable output of the model, the value fits it. The
// payload is bounded before it is parsed (size and nesting), so no message can
// make the parser, a copy or the answer grow without limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "config.h"
#include "topics.h"

namespace q77bridge {

struct Command {
  WriteKind kind = WriteKind::Relay;
  std::string mm;
  int port = 0;     // IOM port; the COM port 1..4 for ComSend
  int model = 0;    // the model the topic names
  int channel = 0;
  double value = 0;   // output state 0/1, volts, or preset counts
  std::string bytes;  // ComSend
  nlohmann::json id;  // echoed in the result when the command carried one: a short text or a number
  std::string resultTopic;
  std::string responseTopic;  // MQTT 5: a second copy of the result goes there
  std::string correlation;
};

// The limits of a command payload.
constexpr std::size_t kMaxPayload = 8192;  // a COM command's 1023 bytes in spaced hex fit
constexpr int kMaxDepth = 4;
constexpr std::size_t kMaxId = 128;

// Why a command never reached the module.
struct Rejection {
  std::string reason;  // "malformed", "out of range" or "refused"
  std::string text;
  nlohmann::json id;
};

// The kind of write and channel a model's channel name means; empty for none.
std::optional<std::pair<WriteKind, int>> writableChannel(int model, std::string_view channel);

// The command of a set topic and its payload, or why it is malformed. The
// topic's model must be known (a named channel's is the one registered).
// Besides {"v": 1, "id": "x"} a plain payload is taken where a value is
// expected: ON/OFF, true/false, 1/0 or a bare number; for a COM port, a
// plain payload is the text to send.
std::variant<Command, Rejection> parseCommand(const SetTopic& topic, std::string_view payload);

}  // namespace q77bridge
