// The device core of one main module: its 16 IOM ports, its own commands and
// the answer to one command datagram. No sockets and no clock of its own: the
// caller passes the model time in, so the core is deterministic.
//
// How the MM treats a command datagram on UDP port 10000:
//
//  * Frames run in order; each frame's commands run in order. The answer holds
//    one response frame per command frame that expects one: port byte, length
//    (3 + data), the status byte after the frame's commands ran, then the data.
//    Bits 4 to 6 of the first command byte are copied into the first response
//    byte. A frame whose commands are all IOM resets (0xF1) gets no response
//    frame; a datagram whose frames all get none is acknowledged with an empty
//    datagram.
//  * Power-up: the MM and every module answer with bit 7 of their status set
//    until the host clears it, so that a host can tell a rack that lost its
//    settings from one that was only out of reach.
//  * MM reset (0xF1 in an MM frame): the commands before it take effect, the
//    rest of the datagram is dropped and nothing is answered. The MM is then
//    deaf for its reset time (model time), and comes back with bit 7 of its
//    status set, until 0xF2 clears it. The reset also resets every plugged IOM
//    (state cleared, bit 7 raised) and disables the watchdog.
//
// Malformed input, as the firmware treats it:
//
//  * Datagram that cannot be split into frames (empty, longer than 1024
//    bytes, a length byte below 3 or running past the datagram's end): the MM
//    cannot tell where frames begin, so it drops the whole datagram and
//    answers nothing.
//  * Unknown opcode, a command whose arguments run past its frame's end, or a
//    response that would not fit a frame's length byte: that frame is answered
//    with the communication-error flag (bit 6) and the responses of the
//    commands before it; the rest of the frame is skipped (the MM cannot know
//    its argument lengths). An IOM keeps bit 6 set until the host clears it;
//    for an MM frame bit 6 shows in that one answer only.
//  * Frame for an empty port, for a module that stopped answering, or for a
//    port byte that names no port (16..254): no module answers, so the MM
//    answers the frame with status 0x40 and no data. A frame of IOM resets
//    alone to such a port still gets no response frame: the MM never waits
//    for an answer to a reset.
//
// Also the MM's own answers to the generic reads: product ID 7705, its
// firmware version, and address 0xFF (its port number, as an IOM answers its
// own port number).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "command_set.h"
#include "iom.h"
#include "q7700sim/rack.h"
#include "wire.h"

namespace q7700sim {

class MmDevice final : public CommandSet {
 public:
  explicit MmDevice(const MmConfig& config);

  // Answers one command datagram at model time now; false: nothing goes back.
  bool handle(std::span<const std::uint8_t> datagram, std::chrono::nanoseconds now, Bytes& answer);

  const std::string& address() const { return address_; }
  std::uint16_t firmware() const { return firmware_; }

  // A module plugged powers up: bit 7 set, as every module of the rack at start.
  void plug(int port, int model, std::uint16_t firmware, const ModelSettings& settings);
  void unplug(int port);
  // Both modules are pulled and plugged in again, so both power up.
  void exchange(int portA, int portB);
  Iom* module(int port);
  const Iom* module(int port) const;

  std::uint16_t linkStatus() const;
  std::uint8_t interlocks() const { return interlocks_; }
  void setInterlocks(std::uint8_t bits) { interlocks_ = bits & 0x1F; }
  std::uint8_t watchdog() const { return watchdog_; }
  std::uint8_t status() const { return status_; }
  void raiseStatus(std::uint8_t bits) { status_ |= bits; }
  void clearStatus(std::uint8_t bits) { status_ &= static_cast<std::uint8_t>(~bits); }

  std::chrono::milliseconds resetTime() const { return resetTime_; }
  void setResetTime(std::chrono::milliseconds t) { resetTime_ = t; }
  // When set, the MM answers its reset command like a no-op and never resets.
  bool answersReset() const { return answersReset_; }
  void setAnswersReset(bool on) { answersReset_ = on; }
  bool resetting(std::chrono::nanoseconds now) const { return resetting_ && now < backAt_; }
  // Power off and on again: silent for `off`, then the MM and every module
  // answer as after power-up (state cleared, status exactly bit 7, watchdog
  // off). What is wired to the modules (inputs, sources, EEPROMs) stays.
  void powerCycle(std::chrono::nanoseconds now, std::chrono::milliseconds off);

  // Multi-line listing for the console.
  std::string describe(std::chrono::nanoseconds now) const;

  std::optional<OpcodeShape> shape(std::uint8_t opcode) const override;
  void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
               std::chrono::nanoseconds now) override;

 private:
  static bool splitsIntoFrames(std::span<const std::uint8_t> datagram);
  FrameOutcome runIomFrame(int port, std::span<const std::uint8_t> commands, Bytes& out,
                           std::chrono::nanoseconds now);
  void beginReset(std::chrono::nanoseconds now);

  std::string address_;
  std::uint16_t firmware_;
  std::uint8_t interlocks_;
  std::uint8_t watchdog_ = 0;
  std::uint8_t status_ = wire::kStatusReset;  // an MM powers up with its reset flag set
  std::chrono::milliseconds resetTime_;
  bool answersReset_ = false;
  bool resetting_ = false;
  std::chrono::nanoseconds backAt_{0};
  std::array<std::unique_ptr<Iom>, 16> slots_;
};

}  // namespace q7700sim
