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

}  // namespace

std::string valueTopic(std::string_view site, std::string_view mm, int port, int model, std::string_view channel) {
  return join({"q7700", site, mm, std::to_string(port), std::to_string(model), channel});
}

std::string mmStatusTopic(std::string_view site, std::string_view mm) { return join({"q7700", site, mm, "status"}); }

std::string bridgeStatusTopic(std::string_view site, std::string_view clientId) {
  return join({"q7700", site, "bridge", clientId, "status"});
}

std::string moduleSetFilter(std::string_view site) { return join({"q7700", site, "+", "+", "+", "+", "set"}); }
std::string comSetFilter(std::string_view site) { return join({"q7700", site, "+", "com", "+", "set"}); }

std::optional<SetTopic> parseSetTopic(std::string_view site, std::string_view topic) {
  const std::vector<std::string_view> l = levels(topic);
  if (l.size() < 6 || l[0] != "q7700" || l[1] != site || l.back() != "set" || l[2].empty()) return std::nullopt;
  SetTopic t;
  t.mm = l[2];
  t.resultTopic = std::string(topic.substr(0, topic.size() - 3)) + "result";
  if (l.size() == 6 && l[3] == "com") {
    t.comPort = decimal(l[4], 1, 4);
    if (t.comPort < 0) return std::nullopt;
    return t;
  }
  if (l.size() != 7 || l[5].empty()) return std::nullopt;
  t.port = decimal(l[3], 0, 15);
  t.model = decimal(l[4], 1, 32767);
  if (t.port < 0 || t.model < 0) return std::nullopt;
  t.channel = l[5];
  return t;
}

}  // namespace q77bridge
