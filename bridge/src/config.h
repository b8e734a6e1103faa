// The bridge's configuration, as its TOML file gives it. Every key is checked:
// a key nobody knows is an error, so typos show. bridge/examples/bridge.toml
// shows every key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace q77bridge {

// A configuration that cannot be used: what() reads "FILE:LINE: what is wrong".
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TlsConfig {
  std::string caFile;    // empty: no TLS
  std::string certFile;  // client certificate, optional, with keyFile
  std::string keyFile;
};

struct BrokerConfig {
  std::string host = "127.0.0.1";
  int port = 1883;
  std::string clientId;  // empty: "q77-bridge-" + host name
  int keepAliveS = 30;
  int reconnectMinS = 1;   // back-off after a lost connection: doubles from min to max
  int reconnectMaxS = 30;
  std::string username;
  // Where the password comes from; never the command line, never this file.
  std::string passwordFile;
  std::string passwordEnv;
  TlsConfig tls;
};

// The kinds of write a command may make.
enum class WriteKind { DigitalOutput, Relay, AnalogOutput, CounterPreset, ComSend };
std::string_view kindName(WriteKind kind);

// Counter settings applied at start, because registering clears the library's counter cache.
struct CounterSetup {
  std::optional<int> gateMs;        // common control: gate time, 2..16383, even
  int timestampUnit = 0;            // 0 1 us, 1 10 us, 2 100 us, 3 1 ms
  std::map<int, std::uint16_t> modes;  // channel -> mode word
  bool latchOnRead = true;          // a software latch before each read of the counts
};

// A 7746 channel: its unit, and the calibration used when none is saved in the module.
struct StrainChannel {
  std::string unit;
  std::optional<double> offset, scale, tare;
};

struct ModuleConfig {
  int port = 0;
  std::map<std::string, std::string> names;  // channel ("ain0") -> its name in the topics
  bool publish = true;                      // false: the port is not published
  std::optional<std::set<std::string>> channels;  // empty optional: every channel
  std::optional<double> deadband;           // analog values; default: the bridge's
  std::map<int, std::uint8_t> ainTypes;     // 7741: channel -> type code 0..12
  bool fahrenheit = false;                  // 7741 thermocouples
  bool exactColdJunction = true;            // 7741: the cold junction's emf (exact) or its temperature added
  std::map<int, StrainChannel> strain;      // 7746: channel -> unit and fallback calibration
  CounterSetup counter;
};

struct Allowance {
  int port = 0;  // IOM port 0..15, or the COM port 1..4 for ComSend
  std::set<WriteKind> kinds;
};

// A COM port of the MM, set up and opened at start and after the MM reset;
// what it receives is published.
struct ComConfig {
  int port = 1;  // 1..4
  int baud = 9600;
  int dataBits = 8;      // 5..8
  char parity = 'N';     // N, O, E
  int stopBits = 1;      // 1, 2
  std::uint16_t divisor() const { return static_cast<std::uint16_t>(230400 / baud); }
  std::uint8_t modeBits() const;
};

struct MmConfig {
  std::string address;
  std::string name;  // the MM's level in the topics; empty: its address
  std::vector<ComConfig> coms;
  std::vector<ModuleConfig> modules;  // ports not listed publish every channel with defaults
  std::vector<Allowance> allow;       // nothing is writable unless listed here

  const ModuleConfig* module(int port) const;
  const std::string& topicName() const { return name.empty() ? address : name; }
  bool allows(int port, WriteKind kind) const;
};

struct BridgeConfig {
  std::string site = "site";
  int scanMs = 100;
  int timeoutMs = 200;
  int retries = 1;
  int statusIntervalMs = 5000;  // health is also republished this often
  double deadband = 0.0;        // analog values: published when they move more than this
  int queueLimit = 1000;        // messages handed to the client and not yet written
  int valueQos = 1;             // values: QoS and retain flag
  bool retainValues = true;
  bool homeAssistant = false;   // discovery config topics under discoveryPrefix
  std::string discoveryPrefix = "homeassistant";
  BrokerConfig broker;
  std::vector<MmConfig> mms;
};

// A name that may stand as a topic level for an MM or a channel.
bool topicLevelName(std::string_view name);

BridgeConfig parseConfig(std::string_view tomlText, const std::string& sourceName);
BridgeConfig loadConfig(const std::string& path);

// The broker password from password_file (first line) or password_env; empty
// when neither is set. Throws ConfigError naming the file or variable, never the secret.
std::string readPassword(const BrokerConfig& broker);

}  // namespace q77bridge
