#include "console.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "com_console.h"
#include "console_table.h"
#include "console_words.h"
#include "numbers.h"
#include "q7700sim/simulator.h"
#include "wire.h"

namespace q7700sim {

namespace {

using namespace console_words;

// How long `power-cycle` keeps an MM silent unless told: off, then booting.
constexpr long kPowerCycleOffMs = 1000;

std::string describeFaults(const Faults& f) {
  std::ostringstream s;
  s << "faults: drop " << f.dropProbability << ", delay " << f.delay.count() << " ms, duplicate "
    << f.duplicateProbability << ", stale " << (f.staleAnswer ? "on" : "off") << ", length " << f.lengthError;
  return s.str();
}

// What a command works on: the simulator and the MM the console addresses.
struct Session {
  Simulator& simulator;
  std::string& selected;  // empty: the rack's first MM

  MainModule& mm() const {
    if (!selected.empty()) return simulator.mm(selected);
    const std::vector<std::string> all = simulator.addresses();
    if (all.empty()) throw std::invalid_argument("the rack has no MM");
    return simulator.mm(all.front());
  }
  std::string where() const { return "MM " + mm().address(); }
  std::string wherePort(int p) const { return where() + " port " + std::to_string(p); }
};

using Command = ConsoleCommand<Session>;

std::string help(Session&, ConsoleWords) { return consoleHelp(); }

std::string show(Session& s, ConsoleWords) {
  std::string text;
  for (const std::string& a : s.simulator.addresses()) text += s.simulator.mm(a).describe();
  return text;
}

std::string selectMm(Session& s, ConsoleWords a) {
  (void)s.simulator.mm(a[0]);  // throws for an address not served
  s.selected = a[0];
  return "addressing MM " + a[0] + "\n";
}

std::string plug(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  const int p = port(a[0]);
  const int model = static_cast<int>(number(a[1], 1, 32767, "model"));
  const std::uint16_t fw = a.size() == 3 ? firmware(a[2]) : 0x0100;
  if (mm.model(p) != 0) throw std::invalid_argument("port " + a[0] + " holds a module; unplug it or use swap");
  mm.plug(p, model, fw);
  return s.wherePort(p) + ": " + std::to_string(model) + " plugged\n";
}

std::string unplug(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  const int p = port(a[0]);
  if (mm.model(p) == 0) throw std::invalid_argument("port " + a[0] + " is empty");
  mm.unplug(p);
  return s.wherePort(p) + ": unplugged\n";
}

std::string swap(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  if (a[1] == "to" && a.size() >= 3) {
    const int p = port(a[0]);
    const int model = static_cast<int>(number(a[2], 1, 32767, "model"));
    const std::uint16_t fw = a.size() == 4 ? firmware(a[3]) : 0x0100;
    if (mm.model(p) == 0) throw std::invalid_argument("port " + a[0] + " is empty; use plug");
    mm.plug(p, model, fw);
    return s.wherePort(p) + ": now " + std::to_string(model) + "\n";
  }
  if (a[1] == "with" && a.size() == 3) {
    const int first = port(a[0]);
    const int second = port(a[2]);
    mm.swapPorts(first, second);
    return s.where() + " ports " + std::to_string(first) + " and " + std::to_string(second) + " exchanged\n";
  }
  throw UsageError{};
}

std::string silent(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  const int p = port(a[0]);
  const bool on = onOff(a[1]);
  if (mm.model(p) == 0) throw std::invalid_argument("port " + a[0] + " is empty");
  mm.setSilent(p, on);
  return s.wherePort(p) + (on ? ": silent\n" : ": answering\n");
}

std::string interlocks(Session& s, ConsoleWords a) {
  const auto bits = static_cast<std::uint8_t>(number(a[0], 0, 0x1F, "interlocks"));
  s.mm().setInterlocks(bits);
  return s.where() + " interlocks " + hexByte(bits) + "\n";
}

// flags and clear: raise or clear status bits of a module or of the MM.
template <bool kRaise>
std::string statusBits(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  const int p = portOrMm(a[0]);
  const auto bits = static_cast<std::uint8_t>(number(a[1], 0, 0xFF, "status bits"));
  if (p != wire::kMmPort && mm.model(p) == 0) throw std::invalid_argument("port " + a[0] + " is empty");
  if (kRaise)
    mm.setStatusFlags(p, bits);
  else
    mm.clearStatusFlags(p, bits);
  return (p == wire::kMmPort ? s.where() + " MM" : s.wherePort(p)) + " status " + hexByte(mm.statusFlags(p)) + "\n";
}

std::string inputs(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  const int p = port(a[0]);
  if (a.size() == 2 && a[1] == "wired") {
    mm.wireInputs(p);
  } else if (a.size() > 1) {
    Bytes image;
    for (const std::string& byte : a.subspan(1))
      image.push_back(static_cast<std::uint8_t>(number(byte, 0, 0xFF, "input byte")));
    mm.setInputs(p, image);
  }
  return s.wherePort(p) + " inputs " + hexBytes(mm.inputs(p)) + "\n";
}

std::string outputs(Session& s, ConsoleWords a) {
  const int p = port(a[0]);
  return s.wherePort(p) + " outputs " + hexBytes(s.mm().outputs(p)) + "\n";
}

// The value is the rest of the line (or one quoted word), so that values
// with spaces such as "tc K 520.0" or "0x0F 0x00" need no quotes.
std::string set(Session& s, ConsoleWords a) {
  const int p = port(a[0]);
  const std::string value = joined(a.subspan(2));
  s.mm().configure(p, a[1], value);
  return s.wherePort(p) + " " + a[1] + " = " + value + "\n";
}

std::string get(Session& s, ConsoleWords a) {
  const int p = port(a[0]);
  return s.wherePort(p) + " " + a[1] + " = " + s.mm().reading(p, a[1]) + "\n";
}

std::string fault(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  Faults f = mm.faults();
  if (a.empty()) return s.where() + " " + describeFaults(f) + "\n";
  const std::string& kind = a[0];
  if (kind == "off") {
    if (a.size() != 1) throw UsageError{};
    f = Faults{};
  } else {
    if (a.size() != 2) throw UsageError{};
    if (kind == "drop") f.dropProbability = probability(a[1]);
    else if (kind == "delay") f.delay = std::chrono::milliseconds(number(a[1], 0, 60000, "delay"));
    else if (kind == "duplicate") f.duplicateProbability = probability(a[1]);
    else if (kind == "stale") f.staleAnswer = onOff(a[1]);
    else if (kind == "length") f.lengthError = static_cast<int>(number(a[1], -255, 255, "length error"));
    else throw std::invalid_argument("unknown fault '" + kind + "' (drop, delay, duplicate, stale, length, off)");
  }
  mm.setFaults(f);
  return s.where() + " " + describeFaults(f) + "\n";
}

std::string offline(Session& s, ConsoleWords a) {
  const bool on = onOff(a[0]);
  s.mm().setOffline(on);
  return s.where() + (on ? " offline\n" : " online\n");
}

std::string resetTime(Session& s, ConsoleWords a) {
  const long ms = number(a[0], 0, 60000, "reset time");
  s.mm().setResetTime(std::chrono::milliseconds(ms));
  return s.where() + " reset time " + std::to_string(ms) + " ms\n";
}

std::string powerCycle(Session& s, ConsoleWords a) {
  const long ms = a.empty() ? kPowerCycleOffMs : number(a[0], 0, 60000, "time off");
  s.mm().powerCycle(std::chrono::milliseconds(ms));
  return s.where() + " power-cycled: silent for " + std::to_string(ms) + " ms, then back with its reset flags\n";
}

std::string answerReset(Session& s, ConsoleWords a) {
  const bool on = onOff(a[0]);
  s.mm().setAnswersReset(on);
  return s.where() + (on ? " answers its reset command\n" : " resets on its reset command\n");
}

std::string com(Session& s, ConsoleWords a) {
  MainModule& mm = s.mm();
  const int c = static_cast<int>(number(a[0], 1, 4, "COM port"));
  return s.where() + " " + comConsoleCommand(mm.com(c), std::vector<std::string>(a.begin() + 1, a.end()));
}

// The q7700-sim program stops on it before it reaches the console.
std::string quit(Session&, ConsoleWords) {
  throw std::invalid_argument("quit stops the q7700-sim program; a simulator in a test stops with its owner");
}

constexpr std::size_t kAny = Command::kAnyCount;

constexpr Command kCommands[] = {
    {"show", "show", 0, 0, show, "the rack: every MM and module"},
    {"mm", "mm ADDRESS", 1, 1, selectMm, "address the MM at ADDRESS from now on"},
    {"plug", "plug PORT MODEL [FIRMWARE]", 2, 3, plug, "plug a module (it powers up with its reset flag set)"},
    {"unplug", "unplug PORT", 1, 1, unplug, "remove the module"},
    {"swap", "swap PORT to MODEL [FIRMWARE] | swap PORT with PORT", 3, 4, swap,
     "replace the module at PORT by another model, or exchange the modules of two ports"},
    {"silent", "silent PORT on|off", 2, 2, silent, "the module stops (or resumes) answering"},
    {"interlocks", "interlocks BITS", 1, 1, interlocks, "set the interlock inputs (bits 0..4)"},
    {"flags", "flags PORT|mm BITS", 2, 2, statusBits<true>, "raise status bits of a module or the MM"},
    {"clear", "clear PORT|mm BITS", 2, 2, statusBits<false>, "clear status bits of a module or the MM"},
    {"inputs", "inputs PORT [BYTE...|wired]", 1, kAny, inputs,
     "show, force, or rewire to the outputs, a digital module's inputs"},
    {"outputs", "outputs PORT", 1, 1, outputs, "show a digital module's outputs"},
    {"set", "set PORT KEY VALUE", 3, kAny, set,
     "change a model setting (the rack file's settings keys); VALUE is the rest of the line"},
    {"get", "get PORT NAME", 2, 2, get, "show one model reading"},
    {"fault", "fault [drop P | delay MS | duplicate P | stale on|off | length N | off]", 0, 2, fault,
     "network faults of the MM; 'fault' alone shows them"},
    {"offline", "offline on|off", 1, 1, offline, "the MM answers nothing at all"},
    {"reset-time", "reset-time MS", 1, 1, resetTime, "how long the MM stays silent after a reset"},
    {"power-cycle", "power-cycle [MS]", 0, 1, powerCycle,
     "switch the MM off and on: silent for MS (1000), then every module as after power-up"},
    {"answer-reset", "answer-reset on|off", 1, 1, answerReset, "the MM answers its reset command and never resets"},
    {"help", "help", 0, 0, help, "this list"},
    {"quit", "quit", 0, 0, quit, "stop the simulator"},
    {"com", "com COM ...", 1, kAny, com, "COM port COM (1..4) of the MM, with the commands below"},
};

}  // namespace

const char* consoleHelp() {
  static const std::string text =
      "commands (PORT is 0..15; numbers are decimal or 0x hex):\n" + consoleHelpLines(std::span(kCommands)) +
      comConsoleHelp();
  return text.c_str();
}

std::string consoleCommandNames() { return consoleCommandNames(std::span(kCommands)); }

std::string Console::run(const std::string& line) {
  std::lock_guard<std::mutex> g(lock_);
  try {
    const std::vector<std::string> words = split(line);
    if (words.empty()) return {};
    Session session{simulator_, selected_};
    return runConsoleCommand(std::span(kCommands), session, words,
                             "unknown command '" + words.front() + "' (try help)");
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what() + "\n";
  }
}

}  // namespace q7700sim
