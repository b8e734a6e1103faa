// The topic layout. Everything lives under q7700/<site>/<mm-address>/:
//   .../<port>/<model>/<channel>          a value (JSON), e.g. q7700/plant1/10.1.2.3/7/7785/relay0
//   .../<port>/<model>/<channel>/set      a write to it; its answer on .../result
//   .../com/<1..4>/set                    bytes for a COM port; its answer on .../result
//   .../status                            the MM's health, retained
// and q7700/<site>/bridge/<client-id>/status, the bridge's own, retained and its last will.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace q77bridge {

std::string valueTopic(std::string_view site, std::string_view mm, int port, int model, std::string_view channel);
std::string mmStatusTopic(std::string_view site, std::string_view mm);
std::string bridgeStatusTopic(std::string_view site, std::string_view clientId);
// The filters the bridge subscribes to for commands of its site.
std::string moduleSetFilter(std::string_view site);
std::string comSetFilter(std::string_view site);

// A .../set topic taken apart. For a COM port, comPort is 1..4 and port, model
// and channel are unused.
struct SetTopic {
  std::string mm;
  int port = -1;
  int model = 0;
  std::string channel;
  int comPort = 0;
  std::string resultTopic;
};
// Empty when the topic is not a well-formed set topic of the site.
std::optional<SetTopic> parseSetTopic(std::string_view site, std::string_view topic);

}  // namespace q77bridge
