// `com`: one of the MM's COM ports on standard input and output, a terminal
// without a GUI. What is typed (or piped) is sent; what the port receives is
// written out, each through its --omap/--imap mapping. On a terminal, the
// terminal is raw (every key, Ctrl+C too, goes to the port) and restored on
// exit; Ctrl+A Ctrl+X ends the session (Ctrl+A Ctrl+A sends one Ctrl+A).
// Ends also on SIGINT or SIGTERM, or at the end of input, after the port has
// sent everything and nothing more arrives.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "command_family.h"
#include "failure.h"
#include "stop_signal.h"

namespace q77cli {
namespace {

constexpr int kBaseRate = 230400;  // the MM's divisor base
constexpr std::uint8_t kRejected = Q77_COM_REJECTED;
constexpr int kDrainRounds = 50;  // after the end of input: bounded wait for the last bytes

constexpr std::uint8_t kEscape = 0x01;  // Ctrl+A
constexpr std::uint8_t kQuit = 0x18;    // Ctrl+X after the escape

// Byte mappings as terminal programs name them.
enum Map : unsigned {
  kCrLf = 1u << 0,    // crlf: CR becomes LF
  kCrCrLf = 1u << 1,  // crcrlf: CR becomes CR LF
  kIgnCr = 1u << 2,   // igncr: CR is dropped
  kLfCr = 1u << 3,    // lfcr: LF becomes CR
  kLfCrLf = 1u << 4,  // lfcrlf: LF becomes CR LF
  kIgnLf = 1u << 5,   // ignlf: LF is dropped
  kBsDel = 1u << 6,   // bsdel: BS becomes DEL
  kDelBs = 1u << 7,   // delbs: DEL becomes BS
};

const std::map<std::string, unsigned> kMaps{{"crlf", kCrLf},   {"crcrlf", kCrCrLf}, {"igncr", kIgnCr},
                                            {"lfcr", kLfCr},   {"lfcrlf", kLfCrLf}, {"ignlf", kIgnLf},
                                            {"bsdel", kBsDel}, {"delbs", kDelBs}};

// "crlf,delbs": the bits of a comma-separated list; throws CLI::ValidationError.
unsigned parseMaps(const std::string& list) {
  unsigned bits = 0;
  std::size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const std::size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const auto found = kMaps.find(name);
    if (found == kMaps.end())
      throw CLI::ValidationError("map", "'" + name + "' is no mapping (crlf crcrlf igncr lfcr lfcrlf ignlf bsdel delbs)");
    bits |= found->second;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return bits;
}

std::vector<std::uint8_t> mapped(const std::uint8_t* data, std::size_t count, unsigned maps) {
  std::vector<std::uint8_t> out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = data[i];
    if (c == '\r') {
      if (maps & kIgnCr) continue;
      if (maps & kCrLf) { out.push_back('\n'); continue; }
      if (maps & kCrCrLf) { out.push_back('\r'); out.push_back('\n'); continue; }
    } else if (c == '\n') {
      if (maps & kIgnLf) continue;
      if (maps & kLfCr) { out.push_back('\r'); continue; }
      if (maps & kLfCrLf) { out.push_back('\r'); out.push_back('\n'); continue; }
    } else if (c == 0x08 && (maps & kBsDel)) {
      out.push_back(0x7F);
      continue;
    } else if (c == 0x7F && (maps & kDelBs)) {
      out.push_back(0x08);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

struct ComArgs {
  std::string address;
  int port = 1;
  int baud = 9600;
  std::string mode = "0x03";  // 8 data bits, 1 stop bit, no parity, RS232
  std::string leds = "0x0E";  // LED on errors, receive and send
  int pollMs = 20;
  std::string omap, imap;
};

// Puts a terminal on standard input into raw mode for its lifetime: no
// echo, no line editing, no signals from keys; every byte goes to the port.
class RawInput {
 public:
  RawInput() {
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  bool active() const { return active_; }
  ~RawInput() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

class ComTerminal {
 public:
  ComTerminal(const ComArgs& args, const Globals& globals)
      : args_(args),
        globals_(globals),
        port_(static_cast<std::uint8_t>(args.port)),
        what_(args.address + " COM" + std::to_string(args.port)) {}

  // The COM status byte of a call, or throws for a failed exchange or a rejection.
  std::uint8_t checked(std::int32_t result, const char* action) {
    if (result >= 0x100 || result < 0) throw CallFailed(what_ + ": " + action, static_cast<std::uint32_t>(result));
    if (result & kRejected) {
      const auto status = static_cast<std::uint8_t>(result);
      throw RunFailed(what_ + ": " + action + ": the MM rejected the command (COM status 0x" + hexBytes(&status, 1) +
                      ")");
    }
    return static_cast<std::uint8_t>(result);
  }

  void open() {
    const auto divisor = static_cast<std::uint16_t>(kBaseRate / args_.baud);
    checked(Q77_ComSetMode(Connection::kHbd, port_, divisor, parseByte(args_.mode), parseByte(args_.leds), timeout(),
                           retries()),
            "set the mode");
    checked(Q77_ComOpen(Connection::kHbd, port_, timeout(), retries()), "open");
  }

  void close() { Q77_ComClose(Connection::kHbd, port_, timeout(), retries()); }

  void send(const std::uint8_t* data, std::size_t count) {
    const std::vector<std::uint8_t> out = mapped(data, count, omap_);
    for (std::size_t at = 0; at < out.size(); at += Q77_COM_MAX_SEND) {
      const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(Q77_COM_MAX_SEND, out.size() - at));
      checked(call([&] { return Q77_ComSend(Connection::kHbd, port_, out.data() + at, n, timeout(), retries()); }),
              "send");
    }
  }

  // Writes what the port has received; returns how many bytes that was.
  std::size_t receive() {
    std::size_t total = 0;
    for (;;) {
      std::uint8_t data[Q77_COM_MAX_SEND];
      std::uint16_t count = sizeof data;
      checked(call([&] { return Q77_ComReceive(Connection::kHbd, port_, data, &count, timeout(), retries()); }),
              "receive");
      if (count == 0) return total;
      const std::vector<std::uint8_t> in = mapped(data, count, imap_);
      writeAll(in.data(), in.size());
      total += count;
    }
  }

  std::uint16_t unsent() {
    std::uint16_t count = 0;
    checked(call([&] { return Q77_ComGetTxCount(Connection::kHbd, port_, &count, timeout(), retries()); }),
            "read the transmit count");
    return count;
  }

  void run() {
    RawInput raw;
    bool inputOpen = true;
    bool escaped = false;
    while (inputOpen && !stopRequested()) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, args_.pollMs) > 0 && (in.revents & (POLLIN | POLLHUP))) {
        std::uint8_t data[Q77_COM_MAX_SEND];
        const ssize_t n = ::read(STDIN_FILENO, data, sizeof data);
        if (n <= 0) {
          inputOpen = false;
        } else if (!raw.active()) {
          send(data, static_cast<std::size_t>(n));
        } else {
          // Typed keys: Ctrl+A Ctrl+X ends, Ctrl+A Ctrl+A is one Ctrl+A.
          std::vector<std::uint8_t> keys;
          for (ssize_t i = 0; i < n; ++i) {
            if (escaped) {
              escaped = false;
              if (data[i] == kQuit) return;
              keys.push_back(data[i]);
            } else if (data[i] == kEscape) {
              escaped = true;
            } else {
              keys.push_back(data[i]);
            }
          }
          send(keys.data(), keys.size());
        }
      }
      receive();
    }
    // The end of input: what is still in flight comes back before the port closes.
    for (int round = 0; round < kDrainRounds && !stopRequested(); ++round) {
      if (receive() == 0 && unsent() == 0) break;
      sleepUnlessStopped(args_.pollMs);
    }
  }

 private:
  static std::int32_t call(const std::function<std::int32_t()>& exchange) {
    std::int32_t result = 0;
    runInterruptibly([&] { result = exchange(); });
    return result;
  }
  int timeout() const { return globals_.timeoutMs; }
  int retries() const { return globals_.retries; }

  static void writeAll(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, data, count);
      if (n <= 0) throw RunFailed("write to standard output failed");
      data += n;
      count -= static_cast<std::size_t>(n);
    }
  }

  const ComArgs& args_;
  const Globals& globals_;
  std::uint8_t port_;
  std::string what_;
  unsigned omap_ = parseMaps(args_.omap);
  unsigned imap_ = parseMaps(args_.imap);
};

void com(const ComArgs& args, const Globals& globals) {
  Connection c(targetOf(args.address, globals));
  ComTerminal terminal(args, globals);
  terminal.open();
  try {
    terminal.run();
  } catch (...) {
    // A COM exchange left to its thread by Ctrl+C still holds the port.
    if (!workAbandoned()) terminal.close();
    throw;
  }
  terminal.close();
}

void addCommands(CLI::App& app, const Globals& globals) {
  auto args = std::make_shared<ComArgs>();
  CLI::App* command = app.add_subcommand("com", "connect a COM port of the MM to standard input and output");
  addAddress(*command, args->address);
  command->add_option("N", args->port, "COM port 1..4")->required()->check(CLI::Range(1, 4));
  command->add_option("--baud", args->baud, "baud rate")
      ->capture_default_str()
      ->check(CLI::IsMember({300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 115200}));
  command
      ->add_option("--mode", args->mode,
                   "mode bits: data bits 0..3 (5..8) in bits 0-1, two stop bits 0x04, parity odd 0x08 or even "
                   "0x18, Xon/Xoff 0x20, line 0x00 RS232, 0x40 RS422, 0x80 RS485 half, 0xC0 RS485 full duplex")
      ->capture_default_str()
      ->check(byteValidator());
  command->add_option("--leds", args->leds, "LED events: 0x02 errors, 0x04 receive, 0x08 send")
      ->capture_default_str()
      ->check(byteValidator());
  command->add_option("--poll", args->pollMs, "ms between polls of the port")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000));
  const auto mapValidator = CLI::Validator(
      [](std::string& text) -> std::string {
        try {
          parseMaps(text);
          return {};
        } catch (const CLI::ValidationError& e) {
          return e.what();
        }
      },
      "MAPS");
  command->add_option("--omap", args->omap, "mappings of what is sent, comma-separated: crlf crcrlf igncr lfcr lfcrlf "
                                            "ignlf bsdel delbs")
      ->check(mapValidator);
  command->add_option("--imap", args->imap, "mappings of what is received, as --omap")->check(mapValidator);
  command->footer(
      "On a terminal the keys go to the port raw (Ctrl+C too); Ctrl+A Ctrl+X ends the session, Ctrl+A Ctrl+A\n"
      "sends Ctrl+A. It also ends on SIGINT or SIGTERM, or at the end of standard input once the last bytes\n"
      "are back. The port is closed on exit.\n");
  command->callback([args, &globals] { com(*args, globals); });
}

}  // namespace

extern const CommandFamily kComFamily{"com", addCommands, nullptr, nullptr};

}  // namespace q77cli
