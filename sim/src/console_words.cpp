/*
 * Turns single words of a console line into checked values, or throws. port() and portOrMm() build
 * on number(), so they share its range check and error text; probability() and firmware() have
 * checks of their own.
 */
#include "console_words.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "numbers.h"
#include "wire.h"

namespace q7700sim::console_words {

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

long number(const std::string& word, long low, long high, const char* what) {
  const std::optional<long> v = parseInteger(word);
  // Both limits are allowed: with 0..15, the word 15 passes and 16 throws.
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
