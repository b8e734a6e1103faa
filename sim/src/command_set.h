// What a device on the IOM bus offers a command frame: the shape of each
// opcode it knows, and the execution of one command. The MM, a plugged
// module and each model's own behaviour (iom_model.h) all offer it, so one
// frame runner serves them all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "device_types.h"

namespace q7700sim {

class CommandSet {
 public:
  virtual ~CommandSet() = default;
  // nullopt for an opcode the device does not know.
  virtual std::optional<OpcodeShape> shape(std::uint8_t opcode) const = 0;
  // Runs one command at model time now. args holds exactly shape().argBytes;
  // appends exactly shape().responseBytes to out.
  virtual void execute(std::uint8_t opcode, std::span<const std::uint8_t> args, Bytes& out,
                       std::chrono::nanoseconds now) = 0;
};

struct FrameOutcome {
  bool answered = false;       // a response frame goes back for this command frame
  bool commError = false;      // the frame stopped at a command the device could not run
  bool abortDatagram = false;  // the device went away mid-datagram (MM reset): nothing goes back
};

// A 16-bit response value, high byte first, as the MM and every IOM send them.
void appendBigEndian16(Bytes& out, std::uint16_t value);

// The shapes of the commands the MM and every IOM take alike: clear status,
// product ID, firmware, address and no-op. nullopt for any other opcode.
std::optional<OpcodeShape> commonShape(std::uint8_t opcode);

// Runs the commands of one frame in order at model time now, appending their responses to out.
// Stops at an unknown opcode, at a command cut short by the frame's end, and
// at a response that would overflow the frame's length byte; each of these
// sets commError and keeps the responses gathered before it. Stops after a
// command whose shape ends the datagram, with abortDatagram set.
FrameOutcome runFrame(CommandSet& device, std::span<const std::uint8_t> commands, Bytes& out,
                      std::chrono::nanoseconds now);

}  // namespace q7700sim
