// One simulated COM port of an MM: its settings, buffers and flags, the
// answer to each command datagram on its UDP port, and its far end. The
// command set and the closed-port rules are described in
// q7700sim/com_port_control.h. Thread-safe: one lock guards the port; the
// far end's reader thread comes in through ComLineListener.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "com_far_side.h"
#include "q7700sim/com_port_control.h"

namespace q7700sim {

class ComPort final : public ComPortControl, private ComLineListener {
 public:
  explicit ComPort(int number, ComFarSide farSide = ComFarSide::loopback);
  ~ComPort() override;
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  // Answers one command datagram; false when nothing goes back (empty datagram).
  bool handle(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& answer);

  // Back to power-on: closed, buffers empty, flags clear, settings as at
  // start; the far side stays connected and the traffic totals go on.
  void powerOn();

  int number() const override { return number_; }
  ComPortState state() const override;
  std::uint8_t statusByte() const override;
  void setFarSide(ComFarSide side) override;
  ComFarSide farSide() const override;
  std::string ptyPath() const override;
  void receiveFromLine(const std::vector<std::uint8_t>& bytes) override;
  void injectError(ComLineError error) override;
  void injectBreak() override;
  void closeByMm() override;
  std::string describe() const override;

 private:
  using Guard = std::lock_guard<std::mutex>;

  void lineReceived(const ComFarEnd* from, std::span<const std::uint8_t> bytes) override;
  void lineWritable(const ComFarEnd* from) override;

  // All below run with lock_ held.
  // Runs one command; false when it is rejected, having appended nothing. Appends the answer's bytes
  // after the status byte to data.
  bool execute(std::uint8_t opcode, std::span<const std::uint8_t> args, std::vector<std::uint8_t>& data);
  std::uint8_t status() const;
  void receive(std::span<const std::uint8_t> bytes);
  void drainTransmit();
  void emptyBuffers();
  void close();

  const int number_;
  mutable std::mutex lock_;
  ComPortState settings_;  // everything but the buffer counts, which live in the buffers
  std::deque<std::uint8_t> rx_;
  std::deque<std::uint8_t> tx_;
  std::unique_ptr<ComFarEnd> far_;
};

}  // namespace q7700sim
