#include <cstdio>
#include <iostream>

#include "command_family.h"
#include "failure.h"

namespace q77cli {

void addAddress(CLI::App& command, std::string& address) {
  command.add_option("ADDRESS", address, "the MM's IPv4 address or host name")->required()->check(addressValidator());
}

std::vector<std::string> expandAddresses(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t dash = item.rfind('-');
    const std::size_t lastDot = item.rfind('.');
    const bool range = dash != std::string::npos && lastDot != std::string::npos && dash > lastDot &&
                       item.find_first_not_of("0123456789.-") == std::string::npos;
    if (range) {
      const std::string first = item.substr(0, dash);
      std::string checked = first;
      if (!CLI::ValidIPV4(checked).empty()) throw CLI::ValidationError("ADDRESS", "'" + item + "' is no range");
      const int from = std::stoi(first.substr(lastDot + 1));
      int to = -1;
      try {
        to = std::stoi(item.substr(dash + 1));
      } catch (const std::exception&) {
      }
      if (to < from || to > 255) throw CLI::ValidationError("ADDRESS", "'" + item + "' is no range (A.B.C.D-E, D <= E <= 255)");
      for (int host = from; host <= to; ++host) out.push_back(first.substr(0, lastDot + 1) + std::to_string(host));
    } else {
      std::string checked = item;
      const std::string why = addressValidator()(checked);
      if (!why.empty()) throw CLI::ValidationError("ADDRESS", why);
      out.push_back(item);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

void addAddressList(CLI::App& command, std::string& list) {
  command
      .add_option("ADDRESS", list,
                  "the MM's IPv4 address or host name; several, comma-separated, and ranges (10.1.2.3-9)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            try {
              expandAddresses(text);
              return {};
            } catch (const CLI::ValidationError& e) {
              return e.what();
            }
          },
          "ADDRESS"));
}

CLI::Validator addressValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const bool dotted = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
        if (dotted) return CLI::ValidIPV4(text);
        std::string why;
        if (resolveIpv4(text, &why).empty()) return "'" + text + "' is no IPv4 address or known host: " + why;
        return {};
      },
      "ADDRESS");
}

void addIomPort(CLI::App& command, int& port) {
  command.add_option("PORT", port, "IOM port 0..15")->required()->check(CLI::Range(0, 15));
}

void addOnOff(CLI::App& command, bool& on) {
  command.add_option("STATE", on, "on or off")
      ->required()
      ->transform(CLI::CheckedTransformer(std::map<std::string, bool>{{"on", true}, {"off", false}}));
}

Target targetOf(const std::string& address, const Globals& globals) {
  Target target;
  target.address = address;
  target.timeoutMs = globals.timeoutMs;
  target.retries = globals.retries;
  target.resetFirst = globals.resetFirst;
  target.verbose = globals.verbose;
  target.pcapPath = globals.pcapPath;
  return target;
}

namespace {

std::string csvField(const Json& value) {
  std::string text;
  if (value.is_string())
    text = value.get<std::string>();
  else if (value.is_null())
    text = "";
  else if (value.is_array()) {
    for (const Json& item : value) text += (text.empty() ? "" : " ") + csvField(item);
  } else
    text = value.dump();
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void flatten(const Json& object, const std::string& prefix, std::vector<std::pair<std::string, Json>>& columns) {
  for (const auto& [key, value] : object.items()) {
    if (value.is_object())
      flatten(value, prefix + key + "_", columns);
    else
      columns.emplace_back(prefix + key, value);
  }
}

}  // namespace

std::string csvOf(const Json& object, bool header) {
  std::vector<std::pair<std::string, Json>> shared;
  const Json* rows = nullptr;
  std::size_t rowsAt = 0;
  for (const auto& [key, value] : object.items()) {
    if (rows == nullptr && value.is_array() && !value.empty() && value.front().is_object()) {
      rows = &value;
      rowsAt = shared.size();
      continue;
    }
    if (value.is_object())
      flatten(value, key + "_", shared);
    else
      shared.emplace_back(key, value);
  }
  std::vector<std::vector<std::pair<std::string, Json>>> lines;
  if (rows == nullptr) {
    lines.push_back(shared);
  } else {
    for (const Json& row : *rows) {
      std::vector<std::pair<std::string, Json>> line(shared.begin(), shared.begin() + rowsAt);
      flatten(row, "", line);
      line.insert(line.end(), shared.begin() + rowsAt, shared.end());
      lines.push_back(line);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 0 && header) {
      for (std::size_t c = 0; c < lines[0].size(); ++c) out += (c ? "," : "") + lines[0][c].first;
      out += "\n";
    }
    for (std::size_t c = 0; c < lines[i].size(); ++c) out += (c ? "," : "") + csvField(lines[i][c].second);
    out += "\n";
  }
  return out;
}

void print(const Globals& globals, const std::string& text, const JsonObject& json) {
  static bool headerWritten = false;
  if (globals.csv) {
    std::cout << csvOf(json.json(), !headerWritten) << std::flush;
    headerWritten = true;
    return;
  }
  std::cout << (globals.json ? json.str() + "\n" : text) << std::flush;
}

std::uint8_t parseByte(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  std::size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(digits, &used, hex ? 16 : 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (digits.empty() || used != digits.size() || digits[0] == '-' || digits[0] == '+' || value > 0xFF)
    throw CLI::ValidationError("byte", "'" + text + "' is not a byte (0..255, or 0x00..0xFF)");
  return static_cast<std::uint8_t>(value);
}

CLI::Validator byteValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        try {
          parseByte(text);
          return {};
        } catch (const CLI::ValidationError& e) {
          return "'" + text + "' is not a byte (0..255, or 0x00..0xFF)";
        }
      },
      "BYTE");
}

std::vector<std::uint8_t> parseBytes(const std::vector<std::string>& texts) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& t : texts) bytes.push_back(parseByte(t));
  return bytes;
}

std::string modulePlace(const Connection& connection, std::uint8_t port) {
  std::string place = connection.target().address + " port " + std::to_string(port);
  if (connection.model(port) != Q77_MODEL_NONE) place += " (" + std::to_string(connection.model(port)) + ")";
  return place;
}

}  // namespace q77cli
