#include "topics.h"

#include <charconv>
#include <vector>

namespace q77bridge {
namespace {

std::vector<std::string_view> levels(std::string_view topic) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = topic.find('/', start);
    out.push_back(topic.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// A decimal number without sign or leading zeros within min..max, or -1.
int decimal(std::string_view text, int min, int max) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return -1;
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < min || n > max) return -1;
  return n;
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string shown(std::string_view level) {
  constexpr std::size_t kShown = 32;
  return "'" + std::string(level.substr(0, kShown)) + (level.size() > kShown ? "...'" : "'");
}

}  // namespace

std::string mmBase(std::string_view site, std::string_view mm) { return join({"q7700", site, mm}); }

std::string valueTopic(std::string_view site, std::string_view mm, int port, int model, std::string_view channel) {
  return join({"q7700", site, mm, std::to_string(port), std::to_string(model), channel});
}

std::string namedValueTopic(std::string_view site, std::string_view mm, std::string_view name) {
  return join({"q7700", site, mm, name});
}

std::string mmStatusTopic(std::string_view site, std::string_view mm) { return join({"q7700", site, mm, "status"}); }

std::string bridgeStatusTopic(std::string_view site, std::string_view clientId) {
  return join({"q7700", site, "bridge", clientId, "status"});
}

std::string mmCommandFilter(std::string_view site, std::string_view mm) { return join({"q7700", site, mm, "#"}); }

std::optional<SetTopic> parseSetTopic(std::string_view site, std::string_view topic) {
  constexpr std::size_t kLongestTopic = 512;
  const std::vector<std::string_view> l = levels(topic.substr(0, kLongestTopic));
  if (l.size() < 5 || l[0] != "q7700" || l[1] != site || l.back() != "set" || l[2].empty()) return std::nullopt;
  SetTopic t;
  t.mm = l[2];
  t.resultTopic = std::string(topic.substr(0, topic.size() - 3)) + "result";
  const auto malformed = [&](std::string why) {
    t.error = std::move(why);
    return t;
  };
  if (topic.size() > kLongestTopic) return malformed("the topic is longer than 512 bytes");
  if (l.size() == 5) {
    if (l[3].empty()) return malformed("an empty channel name");
    t.name = l[3];
    return t;
  }
  if (l[3] == "com") {
    if (l.size() != 6) return malformed("a COM port's topic is .../com/<1..4>/set");
    t.comPort = decimal(l[4], 1, 4);
    if (t.comPort < 0) return malformed("COM port " + shown(l[4]) + " is not 1..4");
    return t;
  }
  if (l.size() != 7)
    return malformed("a channel's topic is .../<port>/<model>/<channel>/set or .../<name>/set, not " +
                     std::to_string(l.size() - 4) + " levels");
  t.port = decimal(l[3], 0, 15);
  if (t.port < 0) return malformed("port " + shown(l[3]) + " is not 0..15 (without leading zeros)");
  t.model = decimal(l[4], 1, 32767);
  if (t.model < 0) return malformed("model " + shown(l[4]) + " is not a model number such as 7785");
  if (l[5].empty()) return malformed("an empty channel name");
  t.channel = l[5];
  return t;
}

}  // namespace q77bridge
