#include "console_words.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "numbers.h"
#include "wire.h"

namespace q7700sim::console_words {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  const auto space = [&](std::size_t i) { return std::isspace(static_cast<unsigned char>(line[i])) != 0; };
  while (at < line.size()) {
    if (space(at)) {
      ++at;
      continue;
    }
    std::string word;
    bool quoted = false;
    // A word runs to the next white space outside quotes; inside "..." white
    // space is kept, and \" and \\ stand for " and \.
    while (at < line.size() && (quoted || !space(at))) {
      const char c = line[at++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) {
        word += line[at++];
      } else {
        word += c;
      }
    }
    if (quoted) throw std::invalid_argument("a quote is not closed");
    words.push_back(std::move(word));
  }
  return words;
}

std::string joined(ConsoleWordList words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

long number(const std::string& word, long low, long high, const char* what) {
  const std::optional<long long> v = parseInteger(word);
  if (!v || *v < low || *v > high)
    throw std::invalid_argument(std::string(what) + " must be " + std::to_string(low) + ".." +
                                std::to_string(high) + ", not '" + word + "'");
  return *v;
}

int port(const std::string& word) { return static_cast<int>(number(word, 0, 15, "port")); }

int portOrMm(const std::string& word) {
  if (word == "mm" || word == "255") return wire::kMmPort;
  return port(word);
}

bool onOff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw std::invalid_argument("expected on or off, not '" + word + "'");
}

double probability(const std::string& word) {
  char* end = nullptr;
  const double p = std::strtod(word.c_str(), &end);
  // The empty word needs its own test because strtod stops at once on its end, which looks like
  // full success. The range test is negated as a whole so that nan, which strtod accepts, is
  // refused.
  if (word.empty() || *end != '\0' || !(p >= 0.0 && p <= 1.0))
    throw std::invalid_argument("probability must be 0..1, not '" + word + "'");
  return p;
}

std::uint16_t firmware(const std::string& word) {
  const std::optional<std::uint16_t> v = parseFirmware(word);
  if (!v) throw std::invalid_argument("firmware must be major.minor (1.05) or a 16-bit number, not '" + word + "'");
  return *v;
}

}  // namespace q7700sim::console_words
