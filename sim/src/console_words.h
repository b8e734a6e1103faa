// The console's words read as the values they stand for. Each throws
// std::invalid_argument saying what the word should have been.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace q7700sim::console_words {

using ConsoleWordList = std::span<const std::string>;

// The words of a command line, split at white space; a word in double quotes
// keeps its white space ("tc K 520.0"). Throws for a quote left open.
std::vector<std::string> split(const std::string& line);
// words again as one text, one space between them.
std::string joined(ConsoleWordList words);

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
