// A write that arrived on a .../set topic, checked before anything is sent:
// the channel names a writable output of the model, the value fits it.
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
  nlohmann::json id;  // echoed in the result when the command carried one
  std::string resultTopic;
};

// Why a command never reached the module.
struct Rejection {
  std::string reason;  // "malformed" or "refused"
  std::string text;
  nlohmann::json id;
};

// The command of a set topic and its payload, or why it is malformed.
std::variant<Command, Rejection> parseCommand(const SetTopic& topic, std::string_view payload);

}  // namespace q77bridge
