// Rack files in TOML:
//
//   seed = 1                       # optional: seeds every random fault
//   [[mm]]
//   address = "127.0.0.2"          # required, dotted IPv4
//   firmware = "1.05"              # optional: "major.minor" or a number such as 0x0105
//   interlocks = 0x00              # optional: bits 0..4
//   reset_ms = 250                 # optional: silence after an MM reset
//   com = ["pty", "loopback"]      # optional: far sides of COM ports 1..4 (loopback, pty, none);
//                                  # ports not listed are loopback
//   [[mm.module]]
//   port = 0                       # required, 0..15, once per MM
//   model = 7741                   # required: the product ID the module reports
//   firmware = "1.00"              # optional
//   settings = { inputs = "0x0F" } # optional: model settings
//
// Every key is checked; a key nobody knows is an error, so typos show.
#include <toml++/toml.h>

#include <set>
#include <sstream>

#include "com_console.h"
#include "iom_model.h"
#include "numbers.h"
#include "q7700sim/rack.h"
#include "regular_file.h"
#include "udp_socket.h"

namespace q7700sim {

namespace {

// Far more than any rack of 7700 MMs needs; a larger file is no rack file.
constexpr std::size_t kLargestRackFile = 1 << 20;

class RackReader {
 public:
  explicit RackReader(std::string source) : source_(std::move(source)) {}

  [[noreturn]] void fail(const toml::node& at, const std::string& what) const {
    throw RackError(source_ + ":" + std::to_string(at.source().begin.line) + ": " + what);
  }

  void onlyKeys(const toml::table& t, std::initializer_list<std::string_view> allowed, const char* where) const {
    for (const auto& [key, value] : t) {
      bool known = false;
      for (std::string_view a : allowed) known = known || key.str() == a;
      if (!known) {
        std::string list;
        for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
        fail(value, "unknown key '" + std::string(key.str()) + "' in " + where + " (known: " + list + ")");
      }
    }
  }

  std::int64_t integer(const toml::node& n, const std::string& key, std::int64_t low, std::int64_t high) const {
    const auto* v = n.as_integer();
    if (!v) fail(n, key + " must be an integer");
    if (v->get() < low || v->get() > high)
      fail(n, key + " must be " + std::to_string(low) + ".." + std::to_string(high) + ", not " + std::to_string(v->get()));
    return v->get();
  }

  const toml::node& required(const toml::table& t, const char* key, const char* where) const {
    const toml::node* n = t.get(key);
    if (!n) fail(t, where + std::string(" needs '") + key + "'");
    return *n;
  }

  std::uint16_t firmware(const toml::node& n) const {
    if (n.is_integer()) return static_cast<std::uint16_t>(integer(n, "firmware", 0, 0xFFFF));
    const auto* s = n.as_string();
    const std::optional<std::uint16_t> v = s ? parseFirmware(s->get()) : std::nullopt;
    if (!v) fail(n, "firmware must be \"major.minor\" such as \"1.05\", or a number such as 0x0105");
    return *v;
  }

  std::string scalarText(const toml::node& n, const std::string& key) const {
    if (const auto* s = n.as_string()) return s->get();
    if (const auto* i = n.as_integer()) return std::to_string(i->get());
    if (const auto* b = n.as_boolean()) return b->get() ? "true" : "false";
    if (const auto* f = n.as_floating_point()) {
      std::ostringstream o;
      o << f->get();
      return o.str();
    }
    fail(n, "setting " + key + " must be a string, number or boolean");
  }

  ModuleConfig module(const toml::table& t) const {
    onlyKeys(t, {"port", "model", "firmware", "settings"}, "a module");
    ModuleConfig m;
    m.port = static_cast<int>(integer(required(t, "port", "a module"), "port", 0, 15));
    m.model = static_cast<int>(integer(required(t, "model", "a module"), "model", 1, 32767));
    if (const toml::node* fw = t.get("firmware")) m.firmware = firmware(*fw);
    if (const toml::node* s = t.get("settings")) {
      const auto* table = s->as_table();
      if (!table) fail(*s, "settings must be a table");
      for (const auto& [key, value] : *table) m.settings[std::string(key.str())] = scalarText(value, std::string(key.str()));
      try {
        (void)makeModel(m.model, m.settings);
      } catch (const std::exception& e) {
        fail(*s, e.what());
      }
    }
    return m;
  }

  std::array<ComFarSide, 4> comFarSides(const toml::node& n) const {
    const auto* list = n.as_array();
    if (!list || list->size() > 4) fail(n, "com must list the far sides of up to 4 COM ports, such as [\"pty\"]");
    std::array<ComFarSide, 4> sides{};
    for (std::size_t i = 0; i < list->size(); ++i) {
      const auto* name = (*list)[i].as_string();
      if (!name) fail((*list)[i], "a COM far side is \"loopback\", \"pty\" or \"none\"");
      try {
        sides[i] = parseComFarSide(name->get());
      } catch (const std::invalid_argument& e) {
        fail((*list)[i], e.what());
      }
    }
    return sides;
  }

  MmConfig mm(const toml::table& t) const {
    onlyKeys(t, {"address", "firmware", "interlocks", "reset_ms", "com", "module"}, "an MM");
    MmConfig c;
    const toml::node& address = required(t, "address", "an MM");
    const auto* text = address.as_string();
    if (!text || !parseIpv4(text->get())) fail(address, "address must be a dotted IPv4 address such as \"127.0.0.2\"");
    c.address = text->get();
    if (const toml::node* fw = t.get("firmware")) c.firmware = firmware(*fw);
    if (const toml::node* i = t.get("interlocks")) c.interlocks = static_cast<std::uint8_t>(integer(*i, "interlocks", 0, 0x1F));
    if (const toml::node* r = t.get("reset_ms")) c.resetTime = std::chrono::milliseconds(integer(*r, "reset_ms", 0, 60000));
    if (const toml::node* com = t.get("com")) c.comFarSides = comFarSides(*com);
    if (const toml::node* mods = t.get("module")) {
      const auto* list = mods->as_array();
      if (!list) fail(*mods, "module must be an array of tables ([[mm.module]])");
      std::set<int> ports;
      for (const toml::node& n : *list) {
        const auto* mt = n.as_table();
        if (!mt) fail(n, "each module must be a table");
        ModuleConfig m = module(*mt);
        if (!ports.insert(m.port).second) fail(n, "port " + std::to_string(m.port) + " is given twice in MM " + c.address);
        c.modules.push_back(std::move(m));
      }
    }
    return c;
  }

  RackConfig rack(const toml::table& root) const {
    onlyKeys(root, {"seed", "mm"}, "the rack");
    RackConfig r;
    if (const toml::node* s = root.get("seed")) r.seed = static_cast<std::uint64_t>(integer(*s, "seed", 0, INT64_MAX));
    const toml::node* mms = root.get("mm");
    if (!mms) throw RackError(source_ + ":1: the rack needs at least one [[mm]]");
    const auto* list = mms->as_array();
    if (!list || list->empty()) fail(*mms, "mm must be an array of tables ([[mm]])");
    std::set<std::string> addresses;
    for (const toml::node& n : *list) {
      const auto* t = n.as_table();
      if (!t) fail(n, "each mm must be a table");
      MmConfig c = mm(*t);
      if (!addresses.insert(c.address).second) fail(n, "MM address " + c.address + " is given twice");
      r.mms.push_back(std::move(c));
    }
    return r;
  }

 private:
  std::string source_;
};

}  // namespace

RackConfig parseRack(std::string_view tomlText, const std::string& sourceName) {
  toml::table root;
  try {
    root = toml::parse(tomlText, sourceName);
  } catch (const toml::parse_error& e) {
    throw RackError(sourceName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
  return RackReader(sourceName).rack(root);
}

RackConfig loadRackFile(const std::string& path) {
  std::string text;
  try {
    text = readRegularFile(path, kLargestRackFile);
  } catch (const FileProblem& e) {
    throw RackError(path + ":0: cannot read the rack file: " + e.what());
  }
  return parseRack(text, path);
}

}  // namespace q7700sim
