#include "com_console.h"

#include <stdexcept>

#include "console_table.h"
#include "console_words.h"

namespace q7700sim {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::uint8_t> unescape(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes.push_back(static_cast<std::uint8_t>(text[i]));
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'r':
        bytes.push_back('\r');
        break;
      case 'n':
        bytes.push_back('\n');
        break;
      case 't':
        bytes.push_back('\t');
        break;
      case 'x': {
        const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) throw std::invalid_argument("\\x needs two hex digits");
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return bytes;
}

ComLineError parseLineError(const std::string& name) {
  if (name == "parity") return ComLineError::parity;
  if (name == "framing") return ComLineError::framing;
  if (name == "overrun") return ComLineError::overrun;
  throw std::invalid_argument("unknown line error '" + name + "' (parity, framing or overrun)");
}


std::string show(ComPortControl& port, ConsoleWords) { return port.describe() + "\n"; }

std::string far(ComPortControl& port, ConsoleWords args) {
  port.setFarSide(parseComFarSide(args[0]));
  return show(port, {});
}

std::string error(ComPortControl& port, ConsoleWords args) {
  port.injectError(parseLineError(args[0]));
  return show(port, {});
}

std::string lineBreak(ComPortControl& port, ConsoleWords) {
  port.injectBreak();
  return show(port, {});
}

std::string close(ComPortControl& port, ConsoleWords) {
  port.closeByMm();
  return show(port, {});
}

std::string receive(ComPortControl& port, ConsoleWords args) {
  port.receiveFromLine(unescape(console_words::joined(args)));
  return show(port, {});
}

using ComCommand = ConsoleCommand<ComPortControl>;
constexpr std::size_t kAny = ComCommand::kAnyCount;

constexpr ComCommand kCommands[] = {
    {"show", "com COM [show]", 0, 0, show, "show COM port COM (1..4) of the MM"},
    {"far", "com COM far loopback|pty|none", 1, 1, far, "what the port's line is connected to (pty prints its path)"},
    {"error", "com COM error parity|framing|overrun", 1, 1, error, "raise a line error flag of the port"},
    {"break", "com COM break", 0, 0, lineBreak, "a break arrives at the port from its line"},
    {"close", "com COM close", 0, 0, close, "the MM closes the port on its own"},
    {"receive", "com COM receive TEXT", 1, kAny, receive, "TEXT arrives at the port (escapes \\r \\n \\t \\\\ \\xHH)"},
};

}  // namespace

ComFarSide parseComFarSide(const std::string& name) {
  if (name == "loopback") return ComFarSide::loopback;
  if (name == "pty") return ComFarSide::pty;
  if (name == "none") return ComFarSide::none;
  throw std::invalid_argument("unknown far side '" + name + "' (loopback, pty or none)");
}

std::string comConsoleHelp() { return consoleHelpLines(std::span(kCommands)); }

std::string comConsoleCommand(ComPortControl& port, const std::vector<std::string>& words) {
  static const std::vector<std::string> kShow{"show"};
  return runConsoleCommand(std::span(kCommands), port, words.empty() ? kShow : words,
                           "unknown COM command '" + (words.empty() ? kShow : words).front() + "' (" +
                               consoleCommandNames(std::span(kCommands)) + ")");
}

}  // namespace q7700sim
