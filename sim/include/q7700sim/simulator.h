// In-process simulator of a rack of 7700 main modules (MMs) and their I/O
// modules, over real UDP. Tests and benchmarks of the library and of the
// application start one of these and talk to it like to hardware.
//
// Threading: the simulator answers on a thread of its own. Every public
// method may be called from any thread at any time; hooks run on the
// simulator's thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "q7700sim/bytes.h"
#include "q7700sim/com_port_control.h"
#include "q7700sim/rack.h"

namespace q7700sim {

// ---- Time ---------------------------------------------------------------
// Model time (how long an MM stays silent after a reset, PWM patterns) comes
// from a TimeSource so tests can step it. Delays that hooks and faults put on
// outgoing datagrams are real time.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual std::chrono::nanoseconds now() const = 0;
};

// The steady clock.
std::shared_ptr<TimeSource> systemTime();

// A clock that moves only when told to: the one clock of every test that
// steps time, the library's fake network included.
class ManualTime : public TimeSource {
 public:
  std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(ns_.load()); }
  void advance(std::chrono::nanoseconds by) { ns_ += by.count(); }
  // Moves the clock to at unless it is there or beyond already (never backwards,
  // whichever of several threads moving it comes first).
  void moveTo(std::chrono::nanoseconds at) {
    std::int64_t seen = ns_.load();
    while (seen < at.count() && !ns_.compare_exchange_weak(seen, at.count())) {
    }
  }

 private:
  std::atomic<std::int64_t> ns_{0};
};

// ---- Hooks ----------------------------------------------------------------
// A datagram as the simulator received it.
struct Incoming {
  std::string mmAddress;         // address of the MM it was sent to
  std::uint16_t localPort = 0;   // 10000 for frames, 10001..10004 for COM ports
  std::string fromAddress;
  std::uint16_t fromPort = 0;
  Bytes bytes;
};

// One datagram the simulator sends back to the sender of an Incoming.
struct Outgoing {
  Bytes bytes;
  std::chrono::milliseconds delay{0};  // real time before it leaves
  std::string fromAddress;             // empty: the MM's own address (any other loopback address otherwise)
};

// Sees every datagram received, before it is answered.
using ObserveHook = std::function<void(const Incoming&)>;
// Gets the answers the MM would send, its faults applied (usually one, empty
// for a datagram of IOM resets alone; none when the MM keeps quiet: a datagram
// it drops, its own reset, offline) and returns what is really sent: the same,
// other bytes, nothing (silence), a delayed one, two copies, one from another
// address.
using AnswerHook = std::function<std::vector<Outgoing>(const Incoming&, std::vector<Outgoing> normal)>;

// A datagram as it crossed the wire, received or sent by the simulator, with
// both ends' real addresses and ports and the wall-clock time.
struct WireDatagram {
  bool sent = false;  // false: received by an MM
  std::string sourceAddress;
  std::uint16_t sourcePort = 0;
  std::string destinationAddress;
  std::uint16_t destinationPort = 0;
  const Bytes* bytes = nullptr;  // valid during the call
  std::chrono::system_clock::time_point time;
};
// Sees every datagram received (before the observer) and every one sent,
// including delayed, duplicated and foreign-source answers when they leave.
using CaptureHook = std::function<void(const WireDatagram&)>;

// Faults people switch on from the console, per MM.
struct Faults {
  double dropProbability = 0.0;        // an answer is not sent
  std::chrono::milliseconds delay{0};  // every answer leaves this much later
  double duplicateProbability = 0.0;   // an answer is sent twice
  bool staleAnswer = false;            // the previous answer is sent first, with the previous sequence bits
  int lengthError = 0;                 // added to the first response frame's length byte
};

// ---- The running simulator --------------------------------------------------
class MainModule {
 public:
  virtual ~MainModule() = default;
  virtual std::string address() const = 0;
  // Hot plug: a module appears at, leaves, or is replaced at a port. A
  // module plugged in powers up: its status is the reset flag (0x80).
  virtual void plug(int port, int model, std::uint16_t firmware = 0x0100) = 0;
  virtual void unplug(int port) = 0;
  // A plugged module that stops answering: its link bit clears.
  virtual void setSilent(int port, bool silent) = 0;
  virtual void setInterlocks(std::uint8_t bits) = 0;
  // Raises status bits of the module at port (255: the MM).
  virtual void setStatusFlags(int port, std::uint8_t bits) = 0;
  virtual std::uint8_t statusFlags(int port) const = 0;
  virtual std::uint8_t watchdog() const = 0;
  virtual void setFaults(const Faults& faults) = 0;
  // The MM stops answering everything (as if unplugged from the network).
  virtual void setOffline(bool offline) = 0;

  // -- Further controls and read-outs --------------------------------------
  // Ports take 0..15 (std::out_of_range otherwise) unless 255 is mentioned.
  // Exchanges two ports' modules (or emptiness); both moved modules power up.
  virtual void swapPorts(int portA, int portB) = 0;
  virtual int model(int port) const = 0;                // product ID of the module at port; 0: empty
  virtual bool silent(int port) const = 0;
  virtual std::uint16_t linkStatus() const = 0;         // what opcode 0x00 answers now
  virtual std::uint8_t interlocks() const = 0;
  virtual void clearStatusFlags(int port, std::uint8_t bits) = 0;  // 255: the MM
  virtual Faults faults() const = 0;
  virtual bool offline() const = 0;
  virtual void setResetTime(std::chrono::milliseconds silence) = 0;  // 0: back at once
  // The MM answers every reset command like a no-op (FF 03 ss) and never resets.
  virtual void setAnswersReset(bool on) = 0;
  virtual bool resetting() const = 0;                   // silent after a reset, on the TimeSource
  // Switches the MM off and on again: it answers nothing (COM ports
  // included) for `off` on the TimeSource, then the MM and every module
  // answer as after power-up, their state cleared and their status exactly
  // the reset flag (0x80); the watchdog is off and the COM ports closed with
  // their power-on settings. What is wired to the modules stays: input
  // sources and settings, forced inputs, EEPROMs, COM far sides; so do the
  // network faults, offline, answer-reset and silent modules.
  virtual void powerCycle(std::chrono::milliseconds off) = 0;
  // Digital and relay modules (7723, 7727, 7729, 7785). Images pack channel n
  // into bit n % 8 of byte n / 8. Each throws std::invalid_argument for a port
  // without digital I/O or an image of the wrong length.
  virtual void setInputs(int port, const Bytes& image) = 0;  // forces the inputs
  virtual void wireInputs(int port) = 0;                     // inputs read back the outputs again
  virtual Bytes inputs(int port) const = 0;                  // as the module reads them now
  virtual Bytes outputs(int port) const = 0;
  // Any model: changes one setting of the module at port while it runs (the
  // keys its rack-file `settings` take), and reads one named value of it.
  // Both throw std::invalid_argument for an empty port or a key the model
  // does not know.
  virtual void configure(int port, const std::string& key, const std::string& value) = 0;
  virtual std::string reading(int port, const std::string& name) const = 0;
  // The console's listing of this MM and its modules.
  virtual std::string describe() const = 0;
  // COM port 1..4 of this MM (std::out_of_range otherwise); see com_port_control.h.
  virtual ComPortControl& com(int port) = 0;
};

class Simulator {
 public:
  // Binds every MM's sockets and starts answering; throws std::runtime_error
  // naming the address when a socket cannot be bound.
  explicit Simulator(const RackConfig& rack, std::shared_ptr<TimeSource> time = systemTime());
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  MainModule& mm(const std::string& address);  // std::out_of_range for an address not served
  std::vector<std::string> addresses() const;  // the MMs served, in rack order
  void setObserver(ObserveHook hook);    // empty function removes it
  void setAnswerHook(AnswerHook hook);   // empty function removes it
  void setCaptureHook(CaptureHook hook); // empty function removes it

  // Answers one datagram as if it had come over UDP from incoming.fromAddress
  // to the MM at incoming.mmAddress, port incoming.localPort: the observer,
  // the faults and the answer hook apply, and the MM's state changes as it
  // would. Returns what would go back, sending nothing; keeping each answer's
  // delay is the caller's. Nothing for an address or port not served. For a
  // network inside the test process; callable from any thread.
  std::vector<Outgoing> answerInProcess(const Incoming& incoming);

  // Runs one console command line and returns what it prints.
  std::string command(const std::string& line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace q7700sim
