#include "com_console.h"

#include <stdexcept>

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

}  // namespace

ComFarSide parseComFarSide(const std::string& name) {
  if (name == "loopback") return ComFarSide::loopback;
  if (name == "pty") return ComFarSide::pty;
  if (name == "none") return ComFarSide::none;
  throw std::invalid_argument("unknown far side '" + name + "' (loopback, pty or none)");
}

std::string comConsoleHelp() {
  return "  com COM                      show COM port COM (1..4) of the MM\n"
         "  com COM far loopback|pty|none  what the port's line is connected to (pty prints its path)\n"
         "  com COM error parity|framing|overrun  raise a line error flag of the port\n"
         "  com COM break                a break arrives at the port from its line\n"
         "  com COM close                the MM closes the port on its own\n"
         "  com COM receive TEXT         TEXT arrives at the port (escapes \\r \\n \\t \\\\ \\xHH)\n";
}

std::string comConsoleCommand(ComPortControl& port, const std::vector<std::string>& words) {
  const std::string verb = words.empty() ? "show" : words[0];
  const std::size_t argc = words.size() - (words.empty() ? 0 : 1);
  if (verb == "show" && argc == 0) return port.describe() + "\n";
  if (verb == "far" && argc == 1) {
    port.setFarSide(parseComFarSide(words[1]));
    return port.describe() + "\n";
  }
  if (verb == "error" && argc == 1) {
    port.injectError(parseLineError(words[1]));
    return port.describe() + "\n";
  }
  if (verb == "break" && argc == 0) {
    port.injectBreak();
    return port.describe() + "\n";
  }
  if (verb == "close" && argc == 0) {
    port.closeByMm();
    return port.describe() + "\n";
  }
  if (verb == "receive" && argc >= 1) {
    std::string text = words[1];
    for (std::size_t i = 2; i < words.size(); ++i) text += " " + words[i];
    port.receiveFromLine(unescape(text));
    return port.describe() + "\n";
  }
  throw std::invalid_argument("usage:\n" + comConsoleHelp());
}

}  // namespace q7700sim
