// The far end of a simulated COM port's serial line: loopback, a
// pseudo-terminal, or nothing. The port calls transmit() under its own lock;
// a pseudo-terminal reports what arrives from its reader thread through
// ComLineListener, never while the port's lock is held by that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "q7700sim/com_port_control.h"

namespace q7700sim {

class ComFarEnd;

// Gets what a far end does on its own: bytes arrive, or it can take data again.
class ComLineListener {
 public:
  virtual ~ComLineListener() = default;
  virtual void lineReceived(const ComFarEnd* from, std::span<const std::uint8_t> bytes) = 0;
  virtual void lineWritable(const ComFarEnd* from) = 0;
};

class ComFarEnd {
 public:
  virtual ~ComFarEnd() = default;
  virtual ComFarSide kind() const = 0;
  // Offers bytes the port puts on the line; returns how many the far end took
  // (the rest waits in the port's transmit buffer until lineWritable). Bytes
  // that come straight back on the port's receive line go to echoedBack.
  virtual std::size_t transmit(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& echoedBack) = 0;
  // True when the port's own receiver sees the break it sends.
  virtual bool breakLoopsBack() const { return false; }
  virtual std::string path() const { return {}; }
};

// Throws std::runtime_error when a pseudo-terminal cannot be made.
std::unique_ptr<ComFarEnd> makeComFarEnd(ComFarSide kind, ComLineListener& listener);

}  // namespace q7700sim
