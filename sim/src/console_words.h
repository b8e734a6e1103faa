// The console's words read as the values they stand for. Each throws
// std::invalid_argument saying what the word should have been.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q7700sim::console_words {

// The words of a command line, split at white space.
std::vector<std::string> split(const std::string& line);

// An integer, decimal or 0x hex, in low..high; what names it in the error.
long number(const std::string& word, long low, long high, const char* what);
// An IOM port 0..15.
int port(const std::string& word);
// An IOM port, or "mm" (also 255) for the MM itself.
int portOrMm(const std::string& word);
bool onOff(const std::string& word);
double probability(const std::string& word);  // 0..1
// major.minor (1.05) or a 16-bit number.
std::uint16_t firmware(const std::string& word);

}  // namespace q7700sim::console_words
