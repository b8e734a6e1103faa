#include "config.h"
#include "transaction.h"

#include <toml++/toml.h>

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace q77bridge {
namespace {

// The 7741's input type codes by the names a configuration uses.
const std::map<std::string, std::uint8_t>& ainTypeCodes() {
  static const std::map<std::string, std::uint8_t> codes{
      {"binary LG", 0}, {"binary HG", 1}, {"10V", 2}, {"100mV", 3}, {"B", 4}, {"C", 5}, {"E", 6},
      {"J", 7},         {"K", 8},         {"N", 9},   {"R", 10},    {"S", 11}, {"T", 12}};
  return codes;
}

const std::map<std::string, WriteKind>& kindsByName() {
  static const std::map<std::string, WriteKind> kinds{{"digital_output", WriteKind::DigitalOutput},
                                                      {"relay", WriteKind::Relay},
                                                      {"analog_output", WriteKind::AnalogOutput},
                                                      {"counter_preset", WriteKind::CounterPreset},
                                                      {"com_send", WriteKind::ComSend}};
  return kinds;
}

class Reader {
 public:
  explicit Reader(std::string source) : source_(std::move(source)) {}

  [[noreturn]] void fail(const toml::node& at, const std::string& what) const {
    throw ConfigError(source_ + ":" + std::to_string(at.source().begin.line) + ": " + what);
  }

  void onlyKeys(const toml::table& t, std::initializer_list<std::string_view> known, const std::string& where) const {
    for (const auto& [key, node] : t) {
      bool ok = false;
      for (std::string_view k : known) ok = ok || key.str() == k;
      if (!ok) {
        if (key.str() == "password")
          fail(node, "the password is not taken from the configuration: use password_file or password_env");
        fail(node, "unknown key '" + std::string(key.str()) + "' in " + where);
      }
    }
  }

  std::string text(const toml::table& t, std::string_view key, std::string fallback) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return fallback;
    if (!n->is_string()) fail(*n, std::string(key) + " must be a text");
    return n->as_string()->get();
  }

  long long integer(const toml::table& t, std::string_view key, long long fallback, long long min,
                    long long max) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return fallback;
    if (!n->is_integer()) fail(*n, std::string(key) + " must be a whole number");
    const long long v = n->as_integer()->get();
    if (v < min || v > max)
      fail(*n, std::string(key) + " must lie in " + std::to_string(min) + ".." + std::to_string(max));
    return v;
  }

  bool flag(const toml::table& t, std::string_view key, bool fallback) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return fallback;
    if (!n->is_boolean()) fail(*n, std::string(key) + " must be true or false");
    return n->as_boolean()->get();
  }

  std::optional<double> number(const toml::table& t, std::string_view key) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return std::nullopt;
    if (n->is_integer()) return static_cast<double>(n->as_integer()->get());
    if (!n->is_floating_point()) fail(*n, std::string(key) + " must be a number");
    return n->as_floating_point()->get();
  }

  const toml::table* table(const toml::table& t, std::string_view key) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return nullptr;
    if (!n->is_table()) fail(*n, std::string(key) + " must be a table");
    return n->as_table();
  }

  // Every element of an array of tables, or of nothing.
  std::vector<const toml::table*> tables(const toml::table& t, std::string_view key) const {
    std::vector<const toml::table*> out;
    const toml::node* n = t.get(key);
    if (n == nullptr) return out;
    if (!n->is_array_of_tables()) fail(*n, std::string(key) + " must be written [[" + std::string(key) + "]]");
    for (const toml::node& e : *n->as_array()) out.push_back(e.as_table());
    return out;
  }

  BrokerConfig broker(const toml::table& t) const {
    onlyKeys(t,
             {"host", "port", "client_id", "keepalive_s", "reconnect_min_s", "reconnect_max_s", "username",
              "password_file", "password_env", "tls"},
             "[broker]");
    BrokerConfig b;
    b.host = text(t, "host", b.host);
    b.port = static_cast<int>(integer(t, "port", b.port, 1, 65535));
    b.clientId = text(t, "client_id", "");
    b.keepAliveS = static_cast<int>(integer(t, "keepalive_s", b.keepAliveS, 5, 65535));
    b.reconnectMinS = static_cast<int>(integer(t, "reconnect_min_s", b.reconnectMinS, 1, 3600));
    b.reconnectMaxS = static_cast<int>(integer(t, "reconnect_max_s", b.reconnectMaxS, b.reconnectMinS, 3600));
    b.username = text(t, "username", "");
    b.passwordFile = text(t, "password_file", "");
    b.passwordEnv = text(t, "password_env", "");
    if (const toml::table* tls = table(t, "tls")) {
      onlyKeys(*tls, {"ca_file", "cert_file", "key_file"}, "[broker.tls]");
      b.tls.caFile = text(*tls, "ca_file", "");
      b.tls.certFile = text(*tls, "cert_file", "");
      b.tls.keyFile = text(*tls, "key_file", "");
      if (b.tls.caFile.empty()) fail(*tls, "[broker.tls] needs ca_file");
      if (b.tls.certFile.empty() != b.tls.keyFile.empty())
        fail(*tls, "a client certificate needs both cert_file and key_file");
    }
    return b;
  }

  // A table of channel name -> value, where the names are ain0.., ch0.. or counts0..
  template <typename Each>
  void channelTable(const toml::table& t, std::string_view key, std::string_view prefix, int limit,
                    Each each) const {
    const toml::table* m = table(t, key);
    if (m == nullptr) return;
    for (const auto& [name, node] : *m) {
      const int channel = channelIndex(name.str(), prefix, limit);
      if (channel < 0)
        fail(node, std::string(key) + ": '" + std::string(name.str()) + "' is no channel " + std::string(prefix) +
                       "0.." + std::string(prefix) + std::to_string(limit - 1));
      each(channel, node);
    }
  }

  ModuleConfig module(const toml::table& t) const {
    onlyKeys(t,
             {"port", "publish", "channels", "deadband", "ain_types", "temperature", "cold_junction", "strain",
              "gate_ms", "timestamp_unit", "modes", "latch_on_read", "names"},
             "[[mm.module]]");
    ModuleConfig m;
    if (t.get("port") == nullptr) fail(t, "[[mm.module]] needs a port");
    m.port = static_cast<int>(integer(t, "port", 0, 0, 15));
    if (const toml::node* p = t.get("publish")) {
      if (!p->is_boolean()) fail(*p, "publish must be true or false");
      m.publish = p->as_boolean()->get();
    }
    if (const toml::node* c = t.get("channels")) {
      if (!c->is_array()) fail(*c, "channels must be a list of channel names");
      std::set<std::string> names;
      for (const toml::node& e : *c->as_array()) {
        if (!e.is_string()) fail(e, "channels must be a list of channel names");
        names.insert(e.as_string()->get());
      }
      m.channels = names;
    }
    m.deadband = number(t, "deadband");
    if (m.deadband && *m.deadband < 0) fail(*t.get("deadband"), "deadband must not be negative");
    channelTable(t, "ain_types", "ain", 16, [&](int channel, const toml::node& node) {
      const auto code = node.is_string() ? ainTypeCodes().find(node.as_string()->get()) : ainTypeCodes().end();
      if (code == ainTypeCodes().end())
        fail(node, "an input type is one of \"binary LG\", \"binary HG\", \"10V\", \"100mV\" or a thermocouple "
                   "B, C, E, J, K, N, R, S, T");
      m.ainTypes[channel] = code->second;
    });
    const std::string temperature = text(t, "temperature", "C");
    if (temperature != "C" && temperature != "F") fail(*t.get("temperature"), "temperature is \"C\" or \"F\"");
    m.fahrenheit = temperature == "F";
    const std::string coldJunction = text(t, "cold_junction", "exact");
    if (coldJunction != "exact" && coldJunction != "additive")
      fail(*t.get("cold_junction"), "cold_junction is \"exact\" or \"additive\"");
    m.exactColdJunction = coldJunction == "exact";
    if (const toml::table* names = table(t, "names")) {
      for (const auto& [channel, node] : *names) {
        if (!node.is_string() || !topicLevelName(node.as_string()->get()))
          fail(node, "a channel name is 1..64 letters, digits, '_' or '-', starting with a letter, and not one of "
                     "status, channels, com, set, result");
        m.names[std::string(channel.str())] = node.as_string()->get();
      }
    }
    channelTable(t, "strain", "ch", 4, [&](int channel, const toml::node& node) {
      if (!node.is_table()) fail(node, "a strain channel is a table { unit = \"kg\", ... }");
      const toml::table& c = *node.as_table();
      onlyKeys(c, {"unit", "offset", "scale", "tare"}, "a strain channel");
      m.strain[channel] = StrainChannel{text(c, "unit", ""), number(c, "offset"), number(c, "scale"), number(c, "tare")};
    });
    if (t.get("gate_ms") != nullptr) {
      m.counter.gateMs = static_cast<int>(integer(t, "gate_ms", 0, 2, 16383));
      if (*m.counter.gateMs % 2 != 0) fail(*t.get("gate_ms"), "gate_ms must be even");
    }
    if (const toml::node* l = t.get("latch_on_read")) {
      if (!l->is_boolean()) fail(*l, "latch_on_read must be true or false");
      m.counter.latchOnRead = l->as_boolean()->get();
    }
    m.counter.timestampUnit = static_cast<int>(integer(t, "timestamp_unit", 0, 0, 3));
    channelTable(t, "modes", "counts", 4, [&](int channel, const toml::node& node) {
      if (!node.is_integer() || node.as_integer()->get() < 0 || node.as_integer()->get() > 0xFFFF)
        fail(node, "a counter mode is a 16-bit word such as 0x0123");
      m.counter.modes[channel] = static_cast<std::uint16_t>(node.as_integer()->get());
    });
    return m;
  }

  Allowance allowance(const toml::table& t) const {
    onlyKeys(t, {"port", "kinds"}, "[[mm.allow]]");
    if (t.get("port") == nullptr) fail(t, "[[mm.allow]] needs a port");
    Allowance a;
    a.port = static_cast<int>(integer(t, "port", 0, 0, 15));
    const toml::node* k = t.get("kinds");
    if (k == nullptr || !k->is_array() || k->as_array()->empty())
      fail(t, "[[mm.allow]] needs kinds, a list of digital_output, relay, analog_output, counter_preset, com_send");
    for (const toml::node& e : *k->as_array()) {
      const auto kind = e.is_string() ? kindsByName().find(e.as_string()->get()) : kindsByName().end();
      if (kind == kindsByName().end())
        fail(e, "a kind of write is digital_output, relay, analog_output, counter_preset or com_send");
      a.kinds.insert(kind->second);
    }
    if (a.kinds.count(WriteKind::ComSend) && (a.port < 1 || a.port > 4))
      fail(t, "com_send names a COM port 1..4 as its port");
    return a;
  }

  ComConfig com(const toml::table& t) const {
    onlyKeys(t, {"port", "baud", "data_bits", "parity", "stop_bits"}, "[[mm.com]]");
    if (t.get("port") == nullptr) fail(t, "[[mm.com]] needs a port, 1..4");
    ComConfig c;
    c.port = static_cast<int>(integer(t, "port", 1, 1, 4));
    c.baud = static_cast<int>(integer(t, "baud", c.baud, 300, 115200));
    if (230400 % c.baud != 0 || 230400 / c.baud > 0xFFFF)
      fail(*t.get("baud"), "baud is one of 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
    c.dataBits = static_cast<int>(integer(t, "data_bits", c.dataBits, 5, 8));
    const std::string parity = text(t, "parity", "none");
    if (parity != "none" && parity != "odd" && parity != "even")
      fail(*t.get("parity"), "parity is \"none\", \"odd\" or \"even\"");
    c.parity = parity == "none" ? 'N' : parity == "odd" ? 'O' : 'E';
    c.stopBits = static_cast<int>(integer(t, "stop_bits", c.stopBits, 1, 2));
    return c;
  }

  MmConfig mm(const toml::table& t) const {
    onlyKeys(t, {"address", "name", "module", "allow", "com"}, "[[mm]]");
    MmConfig m;
    m.address = text(t, "address", "");
    m.name = text(t, "name", "");
    if (!m.name.empty() && !topicLevelName(m.name))
      fail(t, "an MM name is 1..64 letters, digits, '_' or '-', starting with a letter, and not one of status, "
              "channels, com, set, result, bridge");
    in_addr parsed{};
    if (m.address.empty() || inet_pton(AF_INET, m.address.c_str(), &parsed) != 1)
      fail(t, "[[mm]] needs an address in dotted IPv4 notation");
    std::set<int> ports;
    for (const toml::table* module : tables(t, "module")) {
      m.modules.push_back(this->module(*module));
      if (!ports.insert(m.modules.back().port).second) fail(*module, "port configured twice");
    }
    for (const toml::table* allow : tables(t, "allow")) m.allow.push_back(allowance(*allow));
    std::set<int> comPorts;
    for (const toml::table* com : tables(t, "com")) {
      m.coms.push_back(this->com(*com));
      if (!comPorts.insert(m.coms.back().port).second) fail(*com, "COM port configured twice");
    }
    std::set<std::string> names;
    for (const ModuleConfig& module : m.modules) {
      for (const auto& [channel, name] : module.names) {
        if (!names.insert(name).second) fail(t, "the channel name " + name + " is given twice in this MM");
      }
    }
    return m;
  }

  BridgeConfig bridge(const toml::table& root) const {
    onlyKeys(root, {"bridge", "broker", "mm"}, "the file");
    BridgeConfig c;
    if (const toml::table* b = table(root, "bridge")) {
      onlyKeys(*b,
               {"site", "scan_ms", "timeout_ms", "retries", "status_interval_ms", "deadband", "queue_limit", "qos",
                "retain", "home_assistant", "discovery_prefix"},
               "[bridge]");
      c.site = text(*b, "site", c.site);
      if (c.site.empty() || c.site.find_first_of("/+#") != std::string::npos)
        fail(*b, "site must be a non-empty topic level without '/', '+' or '#'");
      c.scanMs = static_cast<int>(integer(*b, "scan_ms", c.scanMs, 10, 3600000));
      c.timeoutMs = static_cast<int>(integer(*b, "timeout_ms", c.timeoutMs, 1, 60000));
      c.retries = static_cast<int>(integer(*b, "retries", c.retries, 0, 10));
      c.statusIntervalMs = static_cast<int>(integer(*b, "status_interval_ms", c.statusIntervalMs, 100, 3600000));
      c.deadband = number(*b, "deadband").value_or(0.0);
      if (c.deadband < 0) fail(*b, "deadband must not be negative");
      c.queueLimit = static_cast<int>(integer(*b, "queue_limit", c.queueLimit, 1, 1000000));
      c.valueQos = static_cast<int>(integer(*b, "qos", c.valueQos, 0, 2));
      c.retainValues = flag(*b, "retain", c.retainValues);
      c.homeAssistant = flag(*b, "home_assistant", c.homeAssistant);
      c.discoveryPrefix = text(*b, "discovery_prefix", c.discoveryPrefix);
      if (c.discoveryPrefix.empty() || c.discoveryPrefix.find_first_of("+#") != std::string::npos)
        fail(*b, "discovery_prefix must be a non-empty topic without '+' or '#'");
    }
    if (const toml::table* b = table(root, "broker")) c.broker = broker(*b);
    std::set<std::string> addresses, levels;
    for (const toml::table* mm : tables(root, "mm")) {
      c.mms.push_back(this->mm(*mm));
      if (!addresses.insert(c.mms.back().address).second) fail(*mm, "MM " + c.mms.back().address + " listed twice");
      if (!levels.insert(c.mms.back().topicName()).second)
        fail(*mm, "two MMs have the topic level " + c.mms.back().topicName());
    }
    if (c.mms.empty()) fail(root, "no [[mm]] given: the bridge has nothing to publish");
    return c;
  }

 private:
  std::string source_;
};

}  // namespace

bool topicLevelName(std::string_view name) {
  if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') return false;
  }
  for (std::string_view reserved : {"status", "channels", "com", "set", "result", "bridge", "rx"}) {
    if (name == reserved) return false;
  }
  return true;
}

std::uint8_t ComConfig::modeBits() const {
  const int parityBits = parity == 'O' ? 0x08 : parity == 'E' ? 0x18 : 0;
  return static_cast<std::uint8_t>((dataBits - 5) | (stopBits == 2 ? 0x04 : 0) | parityBits);
}

std::string_view kindName(WriteKind kind) {
  for (const auto& [name, k] : kindsByName()) {
    if (k == kind) return name;
  }
  return "?";
}

const ModuleConfig* MmConfig::module(int port) const {
  for (const ModuleConfig& m : modules) {
    if (m.port == port) return &m;
  }
  return nullptr;
}

bool MmConfig::allows(int port, WriteKind kind) const {
  for (const Allowance& a : allow) {
    if (a.port == port && a.kinds.count(kind)) return true;
  }
  return false;
}

BridgeConfig parseConfig(std::string_view tomlText, const std::string& sourceName) {
  toml::table root;
  try {
    root = toml::parse(tomlText, sourceName);
  } catch (const toml::parse_error& e) {
    throw ConfigError(sourceName + ":" + std::to_string(e.source().begin.line) + ": " +
                      std::string(e.description()));
  }
  return Reader(sourceName).bridge(root);
}

BridgeConfig loadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ConfigError(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return parseConfig(text.str(), path);
}

std::string readPassword(const BrokerConfig& broker) {
  if (!broker.passwordFile.empty()) {
    std::ifstream in(broker.passwordFile);
    if (!in) throw ConfigError(broker.passwordFile + ": the password file cannot be read");
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  if (!broker.passwordEnv.empty()) {
    const char* value = std::getenv(broker.passwordEnv.c_str());
    if (value == nullptr) throw ConfigError("the password variable " + broker.passwordEnv + " is not set");
    return value;
  }
  return "";
}

}  // namespace q77bridge
