// `com`: one of the MM's COM ports on standard input and output, a terminal
// without a GUI. What is typed (or piped) is sent; what the port receives is
// written out. On a terminal, input goes byte by byte without echo; the
// terminal is restored on exit. Ends on Ctrl+C or at the end of input, after
// the port has sent everything and nothing more arrives.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "command_family.h"
#include "failure.h"
#include "stop_signal.h"

namespace q77cli {
namespace {

constexpr int kBaseRate = 230400;  // the MM's divisor base
constexpr std::uint8_t kRejected = Q77_COM_REJECTED;
constexpr int kDrainRounds = 50;  // after the end of input: bounded wait for the last bytes

struct ComArgs {
  std::string address;
  int port = 1;
  int baud = 9600;
  std::string mode = "0x03";  // 8 data bits, 1 stop bit, no parity, RS232
  std::string leds = "0x0E";  // LED on errors, receive and send
  int pollMs = 20;
};

// Puts a terminal on standard input into byte-by-byte mode without echo for
// its lifetime; Ctrl+C still stops the program.
class RawInput {
 public:
  RawInput() {
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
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

  void send(const std::uint8_t* data, std::uint16_t count) {
    checked(Q77_ComSend(Connection::kHbd, port_, data, count, timeout(), retries()), "send");
  }

  // Writes what the port has received; returns how many bytes that was.
  std::size_t receive() {
    std::size_t total = 0;
    for (;;) {
      std::uint8_t data[Q77_COM_MAX_SEND];
      std::uint16_t count = sizeof data;
      checked(Q77_ComReceive(Connection::kHbd, port_, data, &count, timeout(), retries()), "receive");
      if (count == 0) return total;
      writeAll(data, count);
      total += count;
    }
  }

  std::uint16_t unsent() {
    std::uint16_t count = 0;
    checked(Q77_ComGetTxCount(Connection::kHbd, port_, &count, timeout(), retries()), "read the transmit count");
    return count;
  }

  void run() {
    RawInput raw;
    bool inputOpen = true;
    while (inputOpen && !stopRequested()) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, args_.pollMs) > 0 && (in.revents & (POLLIN | POLLHUP))) {
        std::uint8_t data[Q77_COM_MAX_SEND];
        const ssize_t n = ::read(STDIN_FILENO, data, sizeof data);
        if (n > 0)
          send(data, static_cast<std::uint16_t>(n));
        else
          inputOpen = false;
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
};

void com(const ComArgs& args, const Globals& globals) {
  catchStopSignals();
  Connection c(targetOf(args.address, globals));
  ComTerminal terminal(args, globals);
  terminal.open();
  try {
    terminal.run();
  } catch (...) {
    terminal.close();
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
  command->footer(
      "Ends on Ctrl+C, or at the end of standard input once the last bytes are back. The port is "
      "closed on exit.\n");
  command->callback([args, &globals] { com(*args, globals); });
}

}  // namespace

extern const CommandFamily kComFamily{"com", addCommands, nullptr, nullptr};

}  // namespace q77cli
