#include "console.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "com_console.h"
#include "numbers.h"
#include "q7700sim/simulator.h"
#include "wire.h"

namespace q7700sim {

namespace {

struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

long number(const std::string& word, long low, long high, const char* what) {
  const std::optional<long> v = parseInteger(word);
  if (!v || *v < low || *v > high)
    throw CommandError(std::string(what) + " must be " + std::to_string(low) + ".." + std::to_string(high) +
                       ", not '" + word + "'");
  return *v;
}

int port(const std::string& word) { return static_cast<int>(number(word, 0, 15, "port")); }

// An IOM port, or "mm" (also 255) for the MM itself.
int portOrMm(const std::string& word) {
  if (word == "mm" || word == "255") return wire::kMmPort;
  return port(word);
}

bool onOff(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw CommandError("expected on or off, not '" + word + "'");
}

double probability(const std::string& word) {
  char* end = nullptr;
  const double p = std::strtod(word.c_str(), &end);
  if (word.empty() || *end != '\0' || !(p >= 0.0 && p <= 1.0))
    throw CommandError("probability must be 0..1, not '" + word + "'");
  return p;
}

std::uint16_t firmware(const std::string& word) {
  const std::optional<std::uint16_t> v = parseFirmware(word);
  if (!v) throw CommandError("firmware must be major.minor (1.05) or a 16-bit number, not '" + word + "'");
  return *v;
}

void arity(const std::vector<std::string>& w, std::size_t low, std::size_t high, const char* usage) {
  if (w.size() < low || w.size() > high) throw CommandError(std::string("usage: ") + usage);
}

std::string describeFaults(const Faults& f) {
  std::ostringstream s;
  s << "faults: drop " << f.dropProbability << ", delay " << f.delay.count() << " ms, duplicate "
    << f.duplicateProbability << ", stale " << (f.staleAnswer ? "on" : "off") << ", length " << f.lengthError;
  return s.str();
}

}  // namespace

const char* consoleHelp() {
  static const std::string text = std::string("commands (PORT is 0..15; numbers are decimal or 0x hex):\n"
         "  show                         the rack: every MM and module\n"
         "  mm ADDRESS                   address the MM at ADDRESS from now on\n"
         "  plug PORT MODEL [FIRMWARE]   plug a module (it powers up with its reset flag set)\n"
         "  unplug PORT                  remove the module\n"
         "  swap PORT to MODEL [FIRMWARE]  replace the module at PORT by another model\n"
         "  swap PORT with PORT          exchange the modules of two ports\n"
         "  silent PORT on|off           the module stops (or resumes) answering\n"
         "  interlocks BITS              set the interlock inputs (bits 0..4)\n"
         "  flags PORT|mm BITS           raise status bits of a module or the MM\n"
         "  clear PORT|mm BITS           clear status bits of a module or the MM\n"
         "  inputs PORT [BYTE...|wired]  show, force, or rewire to the outputs, a digital module's inputs\n"
         "  outputs PORT                 show a digital module's outputs\n"
         "  set PORT KEY VALUE           change a model setting (the rack file's settings keys)\n"
         "  get PORT NAME                show one model reading\n"
         "  fault drop P | delay MS | duplicate P | stale on|off | length N | off\n"
         "                               network faults of the MM; 'fault' alone shows them\n"
         "  offline on|off               the MM answers nothing at all\n"
         "  reset-time MS                how long the MM stays silent after a reset\n"
         "  answer-reset on|off          the MM answers its reset command and never resets\n"
         "  help                         this list\n"
         "  quit                         stop the simulator\n") +
                                  comConsoleHelp();
  return text.c_str();
}

std::string Console::run(const std::string& line) {
  std::lock_guard<std::mutex> g(lock_);
  try {
    return execute(line);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what() + "\n";
  }
}

std::string Console::execute(const std::string& line) {
  const std::vector<std::string> w = split(line);
  if (w.empty()) return {};
  const std::string& verb = w[0];
  if (verb == "help") return consoleHelp();
  if (verb == "show") {
    arity(w, 1, 1, "show");
    std::string s;
    for (const std::string& a : simulator_.addresses()) s += simulator_.mm(a).describe();
    return s;
  }
  if (verb == "mm") {
    arity(w, 2, 2, "mm ADDRESS");
    (void)simulator_.mm(w[1]);  // throws for an address not served
    selected_ = w[1];
    return "addressing MM " + w[1] + "\n";
  }

  const std::vector<std::string> all = simulator_.addresses();
  if (all.empty()) throw CommandError("the rack has no MM");
  MainModule& mm = simulator_.mm(selected_.empty() ? all.front() : selected_);
  const std::string where = "MM " + mm.address();

  if (verb == "plug") {
    arity(w, 3, 4, "plug PORT MODEL [FIRMWARE]");
    const int p = port(w[1]);
    const int model = static_cast<int>(number(w[2], 1, 32767, "model"));
    const std::uint16_t fw = w.size() == 4 ? firmware(w[3]) : 0x0100;
    if (mm.model(p) != 0) throw CommandError("port " + w[1] + " holds a module; unplug it or use swap");
    mm.plug(p, model, fw);
    return where + " port " + std::to_string(p) + ": " + std::to_string(model) + " plugged\n";
  }
  if (verb == "unplug") {
    arity(w, 2, 2, "unplug PORT");
    const int p = port(w[1]);
    if (mm.model(p) == 0) throw CommandError("port " + w[1] + " is empty");
    mm.unplug(p);
    return where + " port " + std::to_string(p) + ": unplugged\n";
  }
  if (verb == "swap") {
    if (w.size() >= 4 && w[2] == "to") {
      arity(w, 4, 5, "swap PORT to MODEL [FIRMWARE]");
      const int p = port(w[1]);
      const int model = static_cast<int>(number(w[3], 1, 32767, "model"));
      const std::uint16_t fw = w.size() == 5 ? firmware(w[4]) : 0x0100;
      if (mm.model(p) == 0) throw CommandError("port " + w[1] + " is empty; use plug");
      mm.plug(p, model, fw);
      return where + " port " + std::to_string(p) + ": now " + std::to_string(model) + "\n";
    }
    if (w.size() == 4 && w[2] == "with") {
      const int a = port(w[1]);
      const int b = port(w[3]);
      mm.swapPorts(a, b);
      return where + " ports " + std::to_string(a) + " and " + std::to_string(b) + " exchanged\n";
    }
    throw CommandError("usage: swap PORT to MODEL [FIRMWARE] | swap PORT with PORT");
  }
  if (verb == "silent") {
    arity(w, 3, 3, "silent PORT on|off");
    const int p = port(w[1]);
    const bool on = onOff(w[2]);
    if (mm.model(p) == 0) throw CommandError("port " + w[1] + " is empty");
    mm.setSilent(p, on);
    return where + " port " + std::to_string(p) + (on ? ": silent\n" : ": answering\n");
  }
  if (verb == "interlocks") {
    arity(w, 2, 2, "interlocks BITS");
    const auto bits = static_cast<std::uint8_t>(number(w[1], 0, 0x1F, "interlocks"));
    mm.setInterlocks(bits);
    return where + " interlocks " + hexByte(bits) + "\n";
  }
  if (verb == "flags" || verb == "clear") {
    arity(w, 3, 3, verb == "flags" ? "flags PORT|mm BITS" : "clear PORT|mm BITS");
    const int p = portOrMm(w[1]);
    const auto bits = static_cast<std::uint8_t>(number(w[2], 0, 0xFF, "status bits"));
    if (p != wire::kMmPort && mm.model(p) == 0) throw CommandError("port " + w[1] + " is empty");
    if (verb == "flags")
      mm.setStatusFlags(p, bits);
    else
      mm.clearStatusFlags(p, bits);
    return where + (p == wire::kMmPort ? " MM" : " port " + std::to_string(p)) + " status " + hexByte(mm.statusFlags(p)) + "\n";
  }
  if (verb == "inputs") {
    if (w.size() < 2) throw CommandError("usage: inputs PORT [BYTE...|wired]");
    const int p = port(w[1]);
    if (w.size() == 3 && w[2] == "wired") {
      mm.wireInputs(p);
    } else if (w.size() > 2) {
      Bytes image;
      for (std::size_t i = 2; i < w.size(); ++i)
        image.push_back(static_cast<std::uint8_t>(number(w[i], 0, 0xFF, "input byte")));
      mm.setInputs(p, image);
    }
    return where + " port " + std::to_string(p) + " inputs " + hexBytes(mm.inputs(p)) + "\n";
  }
  if (verb == "outputs") {
    arity(w, 2, 2, "outputs PORT");
    const int p = port(w[1]);
    return where + " port " + std::to_string(p) + " outputs " + hexBytes(mm.outputs(p)) + "\n";
  }
  if (verb == "set") {
    arity(w, 4, 4, "set PORT KEY VALUE");
    const int p = port(w[1]);
    mm.configure(p, w[2], w[3]);
    return where + " port " + std::to_string(p) + " " + w[2] + " = " + w[3] + "\n";
  }
  if (verb == "get") {
    arity(w, 3, 3, "get PORT NAME");
    const int p = port(w[1]);
    return where + " port " + std::to_string(p) + " " + w[2] + " = " + mm.reading(p, w[2]) + "\n";
  }
  if (verb == "fault") {
    Faults f = mm.faults();
    if (w.size() == 1) return where + " " + describeFaults(f) + "\n";
    const std::string& kind = w[1];
    if (kind == "off") {
      arity(w, 2, 2, "fault off");
      f = Faults{};
    } else {
      arity(w, 3, 3, "fault drop P | delay MS | duplicate P | stale on|off | length N | off");
      if (kind == "drop") f.dropProbability = probability(w[2]);
      else if (kind == "delay") f.delay = std::chrono::milliseconds(number(w[2], 0, 60000, "delay"));
      else if (kind == "duplicate") f.duplicateProbability = probability(w[2]);
      else if (kind == "stale") f.staleAnswer = onOff(w[2]);
      else if (kind == "length") f.lengthError = static_cast<int>(number(w[2], -255, 255, "length error"));
      else throw CommandError("unknown fault '" + kind + "' (drop, delay, duplicate, stale, length, off)");
    }
    mm.setFaults(f);
    return where + " " + describeFaults(f) + "\n";
  }
  if (verb == "offline") {
    arity(w, 2, 2, "offline on|off");
    const bool on = onOff(w[1]);
    mm.setOffline(on);
    return where + (on ? " offline\n" : " online\n");
  }
  if (verb == "reset-time") {
    arity(w, 2, 2, "reset-time MS");
    const long ms = number(w[1], 0, 60000, "reset time");
    mm.setResetTime(std::chrono::milliseconds(ms));
    return where + " reset time " + std::to_string(ms) + " ms\n";
  }
  if (verb == "com") {
    if (w.size() < 2) throw CommandError("usage: com COM [far|error|break|receive ...]");
    const int c = static_cast<int>(number(w[1], 1, 4, "COM port"));
    return where + " " + comConsoleCommand(mm.com(c), std::vector<std::string>(w.begin() + 2, w.end()));
  }
  if (verb == "answer-reset") {
    arity(w, 2, 2, "answer-reset on|off");
    const bool on = onOff(w[1]);
    mm.setAnswersReset(on);
    return where + (on ? " answers its reset command\n" : " resets on its reset command\n");
  }
  throw CommandError("unknown command '" + verb + "' (try help)");
}

}  // namespace q7700sim
