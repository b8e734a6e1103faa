// A pseudo-terminal as the far end of a COM port: a terminal program opened
// on path() types into the port and shows what the port sends.
//
// The simulator keeps the terminal side open itself (in raw mode), so the
// line stays up while no program is attached and what the port sends then
// waits in the pseudo-terminal until its buffer is full. One reader thread per
// pseudo-terminal forwards what arrives; it wakes at least every 100 ms and
// ends in the destructor.
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <thread>

#include "com_far_side.h"

namespace q7700sim {

class PtyFarEnd final : public ComFarEnd {
 public:
  // Throws std::runtime_error when the system gives no pseudo-terminal.
  explicit PtyFarEnd(ComLineListener& listener);
  ~PtyFarEnd() override;
  PtyFarEnd(const PtyFarEnd&) = delete;
  PtyFarEnd& operator=(const PtyFarEnd&) = delete;

  ComFarSide kind() const override { return ComFarSide::pty; }
  std::size_t transmit(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& echoedBack) override;
  std::string path() const override { return path_; }

 private:
  void run();
  void closeAll();

  ComLineListener& listener_;
  int master_ = -1;
  int heldTerminal_ = -1;  // our own open terminal side
  int wake_ = -1;          // eventfd that ends the reader
  std::string path_;
  std::atomic<bool> waitingToWrite_{false};
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace q7700sim
