// The topic layout. Everything of an MM lives under q7700/<site>/<mm>/, where
// <mm> is the MM's configured name, else its address:
//   .../<port>/<model>/<channel>          a value (JSON), e.g. q7700/plant1/10.1.2.3/7/7785/relay0
//   .../<name>                            a value whose channel has a configured name
//   .../<value topic>/set                 a write to it; its answer on .../result
//   .../com/<1..4>/set                    bytes for a COM port; its answer on .../result
//   .../com/<1..4>/rx                     bytes the COM port received
//   .../status                            the MM's health, retained
//   .../channels                          every channel with its type and unit, retained
// and q7700/<site>/bridge/<client-id>/status, the bridge's own, retained and its last will.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace q77bridge {

std::string mmBase(std::string_view site, std::string_view mm);
std::string valueTopic(std::string_view site, std::string_view mm, int port, int model, std::string_view channel);
std::string namedValueTopic(std::string_view site, std::string_view mm, std::string_view name);
std::string mmStatusTopic(std::string_view site, std::string_view mm);
std::string bridgeStatusTopic(std::string_view site, std::string_view clientId);
// Every command of one MM: its subtree (the bridge subscribes without its own messages).
std::string mmCommandFilter(std::string_view site, std::string_view mm);

// A .../set topic taken apart. For a COM port, comPort is 1..4 and port, model
// and channel are unused; for a named channel only name is set.
struct SetTopic {
  std::string mm;
  int port = -1;
  int model = 0;
  std::string channel;
  std::string name;
  int comPort = 0;
  std::string resultTopic;
  std::string error;  // not empty: a set topic of the MM that does not parse, and why
};
// Empty when the topic is not a set topic of the site (no "set" at its end, or
// too short to name an MM); a set topic that names no channel carries error.
std::optional<SetTopic> parseSetTopic(std::string_view site, std::string_view topic);

}  // namespace q77bridge
