// One simulated COM port of an MM (ports 1..4, UDP 10001..10004), as tests
// and the console see it. Every method may be called from any thread.
//
// What the simulated port does with each command (byte 0 = opcode in bits
// 0..3, sequence in bits 4..6; every answer starts with the COM status byte:
// bit 0 open, 1 overrun, 2 parity, 3 framing, 4..6 the command's sequence
// bits, 7 rejected):
//
//   00 SetMode   divisor lo, divisor hi, mode, LED   stored, open or closed
//   01 Send      data...                              to the transmit buffer, which the line drains
//   02 Receive   count lo, count hi                   + up to count bytes (at most 1023 per answer)
//   03 ClearFlags                                     clears overrun, parity and framing
//   04 Open                                           a closed port opens empty, flags clear
//   05 Close                                          drops both buffers, ends a break
//   06 Flush                                          empties both buffers
//   07 RxCount                                        + 2 bytes, low first: bytes waiting to be read
//   08 TxCount                                        + 2 bytes, low first: bytes not yet on the line
//   09 StartBreak                                     holds the line in break; data waits meanwhile
//   0A EndBreak                                       releases it; waiting data goes out
//   0B SetBreakChar  char                             the byte a received break reads as
//
// A closed port rejects Send, Receive, StartBreak and EndBreak (bit 7, no
// data delivered, sent data discarded) and drops what arrives from the line.
// An unknown opcode, a wrong argument length, or a Send that does not fit the
// transmit buffer is rejected and changes nothing. An empty datagram gets no
// answer. The mode and LED bits are stored and shown; the simulated line
// carries 8-bit bytes whatever the mode says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace q7700sim {

// What is connected to the far end of a port's serial line.
enum class ComFarSide {
  loopback,  // what the port sends comes back into its receive buffer (the default)
  pty,       // a pseudo-terminal: a terminal program attached to its path talks to the port
  none,      // nothing: sent bytes leave and are gone, nothing arrives
};

enum class ComLineError { parity, framing, overrun };

// A snapshot of a port's state.
struct ComPortState {
  bool open = false;
  std::uint16_t baudDivisor = 24;  // 230400 / baud rate
  std::uint8_t modeBits = 0x03;
  std::uint8_t ledBits = 0;
  std::uint8_t breakChar = 0;
  bool breakActive = false;        // the port holds its line in break
  std::uint8_t flags = 0;          // overrun, parity, framing as bits 1..3 of the status byte
  std::size_t rxCount = 0;         // bytes waiting to be read by the host
  std::size_t txCount = 0;         // bytes waiting to go out on the line
  std::uint64_t bytesTransmitted = 0;  // put on the line since the simulator started
  std::uint64_t bytesArrived = 0;      // came in from the line, dropped ones included
};

class ComPortControl {
 public:
  // Receive and transmit buffer sizes of the simulated port.
  static constexpr std::size_t kBufferBytes = 4096;

  virtual ~ComPortControl() = default;
  virtual int number() const = 0;  // 1..4
  virtual ComPortState state() const = 0;
  // The status byte the port would answer with now (no sequence or reject bit).
  virtual std::uint8_t statusByte() const = 0;

  // Changes the far side. pty makes a new pseudo-terminal (std::runtime_error
  // when the system gives none); leaving pty closes it.
  virtual void setFarSide(ComFarSide side) = 0;
  virtual ComFarSide farSide() const = 0;
  // The pseudo-terminal's path, e.g. /dev/pts/3; empty unless the far side is pty.
  virtual std::string ptyPath() const = 0;

  // Bytes arriving on the line from the far side, whatever it is. Dropped
  // while the port is closed; what does not fit the buffer sets overrun.
  virtual void receiveFromLine(const std::vector<std::uint8_t>& bytes) = 0;
  // Line faults: the flag rises as if a received character had that error.
  virtual void injectError(ComLineError error) = 0;
  // A break arrives from the far side: the break character is received.
  virtual void injectBreak() = 0;
  // The MM closes the port on its own, as a Close command would.
  virtual void closeByMm() = 0;

  // One line for the console: "COM1 open, 9600 baud (divisor 24), mode 0x03, ...".
  virtual std::string describe() const = 0;
};

}  // namespace q7700sim
